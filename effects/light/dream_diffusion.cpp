// Dream Diffusion.
#include <cmath>

#include <utility>

#include "effects/light/glow.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"

namespace brimbox {

namespace {

enum Control { Amount, Radius, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 55, 1, unit_percent},
    {"radius", "Softness", 4, 160, 40, 1, unit_pixels},
};
static_assert(std::size(controls) == ControlCount);

struct DreamDiffusion {
    float amount;
    float softness; // pixels of the full-size picture
};

DreamDiffusion read_dream_diffusion(const ParamReader& p)
{
    // An amount that is not finite would make every lifted colour NaN (inf - inf,
    // 0 x inf), which the write-back turns into black: it counts as 0 instead.
    const float amount = p.percent(Amount);
    return {finite_or(amount, 0.0f), p.pixels(Radius)};
}

GlowScreen prepare_dream_diffusion(const DreamDiffusion& s, const HostFrame& frame)
{
    const int32_t factor = glow_downscale(frame.width);
    Image glow = bright_pass(frame, 0.25f, factor);
    const float radius = s.softness / static_cast<float>(factor);
    box_blur(glow, radius, radius);
    GlowScreen screen;
    screen.add(std::move(glow), frame, s.amount * 0.85f, Rgb{1.0f, 1.0f, 1.0f});
    // The lift works on straight colour so that semi-transparent pixels lift in
    // the same proportion as opaque ones.
    screen.lifted = true;
    screen.lift = s.amount * 0.05f;
    return screen;
}

} // namespace

constinit const EffectDesc effect::dream_diffusion = describe(
    "dream_diffusion", "Dream Diffusion", category_light,
    "A mist filter: lights bloom softly, blacks lift, skin turns gentle.",
    controls, Timing::Still, glow_entry<controls, read_dream_diffusion, prepare_dream_diffusion>);

} // namespace brimbox
