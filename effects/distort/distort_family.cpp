// Bent and moving pictures: the family's descriptor table, in catalogue order.
#include <iterator>

#include "effects/distort/distort.h"
#include "plugin/descriptors.h"

namespace brimbox {

namespace {

// Gathers the family's six effects into one constant table, which distort_effects hands out with
// its length. constinit makes the compiler refuse an entry it cannot build at compile time, so the
// table is ready before any start-up code runs. std::size works here because distort.h declares
// the parameter arrays with their bounds; a changed number of parameters must be changed there
// too.
constinit const EffectDesc family[] = {
    describe("heat_haze", "Heat Haze", category_distort,
             "The air shimmers, as over a hot road or a fire.",
             heat_haze_params, std::size(heat_haze_params), true, render_heat_haze),
    describe("water_ripple", "Water Ripple", category_distort,
             "Rings spread from a point, as on water.",
             water_ripple_params, std::size(water_ripple_params), true, render_water_ripple),
    describe("spin_blur", "Spin Blur", category_distort,
             "Blurred around a point, like a turning wheel.",
             spin_blur_params, std::size(spin_blur_params), false, render_spin_blur),
    describe("motion_blur", "Motion Blur", category_distort,
             "Smeared in one direction, like something passing fast.",
             motion_blur_params, std::size(motion_blur_params), false, render_motion_blur),
    describe("pixel_stretch", "Pixel Stretch", category_distort,
             "One line of the picture pulled out to the edge. Direction: 1 right, 2 left, 3 down, 4 up.",
             pixel_stretch_params, std::size(pixel_stretch_params), false, render_pixel_stretch),
    describe("tile_repeat", "Tile Repeat", category_distort,
             "The picture several times side by side, mirrored so that the copies meet.",
             tile_repeat_params, std::size(tile_repeat_params), false, render_tile_repeat),
};

} // namespace

// The table has static storage, so the pointer stays valid for the whole run and the caller frees
// nothing. count is written without a check and must not be null.
const EffectDesc* distort_effects(int32_t* count)
{
    *count = static_cast<int32_t>(std::size(family));
    return family;
}

} // namespace brimbox
