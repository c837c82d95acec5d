// Lens light: the family's descriptor table, in catalogue order.
#include <iterator>

#include "effects/light/light.h"
#include "plugin/descriptors.h"

namespace brimbox {

namespace {

// Gathers the seven lens light effects into one constant table, which light_effects hands out
// together with its length. Each row ties an effect's id, texts and parameter table to its render
// entry, and takes the parameter count from the declared array bound. Only light_sweep passes true
// before its entry. constinit has the table built at compile time, so it is ready before any
// dynamic initialiser runs.
constinit const EffectDesc family[] = {
    describe("halation", "Halation", category_light,
             "The red glow film shows around bright lights.",
             halation_params, std::size(halation_params), false, render_halation),
    describe("anamorphic_streaks", "Anamorphic Streaks", category_light,
             "Long horizontal flares from bright lights, as anamorphic lenses draw them.",
             anamorphic_streaks_params, std::size(anamorphic_streaks_params), false, render_anamorphic_streaks),
    describe("dream_diffusion", "Dream Diffusion", category_light,
             "A mist filter: lights bloom softly, blacks lift, skin turns gentle.",
             dream_diffusion_params, std::size(dream_diffusion_params), false, render_dream_diffusion),
    describe("star_filter", "Star Filter", category_light,
             "Rays from every bright point, like a star filter on the lens.",
             star_filter_params, std::size(star_filter_params), false, render_star_filter),
    describe("spotlight", "Spotlight", category_light,
             "Light on one place and darkness around it. Move it with keyframes.",
             spotlight_params, std::size(spotlight_params), false, render_spotlight),
    describe("light_sweep", "Light Sweep", category_light,
             "A shine that travels across the picture; made for titles and logos.",
             light_sweep_params, std::size(light_sweep_params), true, render_light_sweep),
    describe("prism", "Prism", category_light,
             "Colours fan out into a rainbow towards the edges, as through a prism.",
             prism_params, std::size(prism_params), false, render_prism),
};

} // namespace

// count is written without a test, so it must point to a valid int32_t.
const EffectDesc* light_effects(int32_t* count)
{
    *count = static_cast<int32_t>(std::size(family));
    // The table has static storage: the pointer stays good for as long as the module is loaded,
    // and the caller must not free it.
    return family;
}

} // namespace brimbox
