// Split Toning.
#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { ShadowHue, HighlightHue, Strength, Balance, ControlCount };

constexpr ParamDesc controls[] = {
    {"shadow_hue", "Shadow hue", 0, 360, 215, 1, unit_degrees},
    {"highlight_hue", "Highlight hue", 0, 360, 38, 1, unit_degrees},
    {"strength", "Strength", 0, 100, 40, 1, unit_percent},
    {"balance", "Balance", -100, 100, 0, 1, unit_none},
};
static_assert(std::size(controls) == ControlCount);

struct SplitToning {
    float strength;
    float half_balance;     // 0.5 x balance, added to the luma before the weight
    float strength_floor;   // the toning every pixel gets, black and white included
    Rgb shadow_offset;      // shadow colour less its own luma: a pure hue shift
    Rgb highlight_offset;
};

// The tint colours lose their own luma so that they move the hue, not the brightness.
Rgb hue_offset(float hue)
{
    const Rgb c = hue_to_rgb(hue, 1.0f, 1.0f);
    const float y = luma(c.r, c.g, c.b);
    return {c.r - y, c.g - y, c.b - y};
}

SplitToning read_split_toning(const ParamReader& p)
{
    const float strength = p.percent(Strength);
    const float balance = p.number(Balance) * 0.01f;
    return {strength, 0.5f * balance, 0.17999999f * strength, hue_offset(p.hue(ShadowHue)),
            hue_offset(p.hue(HighlightHue))};
}

float toned(float x, float t, float shadow, float highlight, float w)
{
    return x + t * (shadow * (1.0f - w) + highlight * w);
}

auto split_toning_pixels(const SplitToning& s, int32_t, int32_t)
{
    return toned_pixels([s](Rgb c, int32_t, int32_t) {
        const float y = luma(c.r, c.g, c.b);
        const float w = smooth_weight(clamp01(y + s.half_balance));
        // Strongest in the mid-tones (0.45 x strength at luma 0.5), 0.18 x strength at the ends.
        const float t = s.strength * (1.0f - y) * (1.08f * y) + s.strength_floor;
        return Rgb{toned(c.r, t, s.shadow_offset.r, s.highlight_offset.r, w),
                   toned(c.g, t, s.shadow_offset.g, s.highlight_offset.g, w),
                   toned(c.b, t, s.shadow_offset.b, s.highlight_offset.b, w)};
    });
}

} // namespace

constinit const EffectDesc effect::split_toning = describe(
    "split_toning", "Split Toning", category_looks,
    "One colour into the shadows, another into the highlights.",
    controls, Timing::Still, pixels_entry<controls, read_split_toning, split_toning_pixels>);

} // namespace brimbox
