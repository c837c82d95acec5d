// Anamorphic Streaks.
#include <utility>

#include "effects/light/glow.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"

namespace brimbox {

namespace {

enum Control { Amount, Length, Threshold, Hue, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 70, 1, unit_percent},
    {"length", "Length", 20, 800, 220, 5, unit_pixels},
    {"threshold", "Threshold", 0, 95, 75, 1, unit_percent},
    {"hue", "Colour", 0, 360, 212, 1, unit_degrees},
};
static_assert(std::size(controls) == ControlCount);

struct AnamorphicStreaks {
    float amount;
    float length; // pixels of the full-size picture
    float threshold;
    Rgb tint;
};

AnamorphicStreaks read_anamorphic_streaks(const ParamReader& p)
{
    return {p.percent(Amount), p.pixels(Length), p.percent(Threshold), hue_to_rgb(p.hue(Hue), 0.75f, 1.0f)};
}

GlowScreen prepare_anamorphic_streaks(const AnamorphicStreaks& s, const HostFrame& frame)
{
    const int32_t factor = glow_downscale(frame.width);
    Image short_streak = bright_pass(frame, s.threshold, factor);
    Image long_streak = short_streak;
    // Vertical radius 0.6 rounds to box passes of 0, so the short streak stays
    // one line thin; 1.2 gives the long one a slight vertical softness.
    box_blur(short_streak, (s.length * 0.25f) / static_cast<float>(factor), 0.6f);
    box_blur(long_streak, s.length / static_cast<float>(factor), 1.2f);
    // The short streak first, then the long one.
    GlowScreen screen;
    screen.add(std::move(short_streak), frame, s.amount * 2.2f, s.tint);
    screen.add(std::move(long_streak), frame, s.amount * 3.0f, s.tint);
    return screen;
}

} // namespace

constinit const EffectDesc effect::anamorphic_streaks = describe(
    "anamorphic_streaks", "Anamorphic Streaks", category_light,
    "Long horizontal flares from bright lights, as anamorphic lenses draw them.",
    controls, Timing::Still, glow_entry<controls, read_anamorphic_streaks, prepare_anamorphic_streaks>);

} // namespace brimbox
