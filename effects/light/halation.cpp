// Halation.
#include <utility>

#include "effects/light/glow.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"

namespace brimbox {

namespace {

enum Control { Amount, Radius, Threshold, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 60, 1, unit_percent},
    {"radius", "Radius", 2, 120, 26, 1, unit_pixels},
    {"threshold", "Threshold", 0, 95, 68, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Halation {
    float amount;
    float radius; // pixels of the full-size picture
    float threshold;
};

Halation read_halation(const ParamReader& p) { return {p.percent(Amount), p.pixels(Radius), p.percent(Threshold)}; }

GlowScreen prepare_halation(const Halation& s, const HostFrame& frame)
{
    const int32_t factor = glow_downscale(frame.width);
    // Grey before blurring: the halo takes its colour from the tint alone, the
    // light only decides how strong it is.
    Image glow = bright_pass(frame, s.threshold, factor, BrightColour::Grey);
    const float radius = s.radius / static_cast<float>(factor);
    box_blur(glow, radius, radius);
    GlowScreen screen;
    screen.add(std::move(glow), frame, s.amount * 1.6f, Rgb{1.0f, 0.3f, 0.1f}, BrightColour::Grey);
    return screen;
}

} // namespace

constinit const EffectDesc effect::halation = describe(
    "halation", "Halation", category_light,
    "The red glow film shows around bright lights.",
    controls, Timing::Still, glow_entry<controls, read_halation, prepare_halation>);

} // namespace brimbox
