// Split Toning.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/looks/split_toning.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "effects/looks/looks-inl.h"
#include "plugin/render_road-inl.h"

#ifndef BRIMBOX_SPLIT_TONING_ONCE
#define BRIMBOX_SPLIT_TONING_ONCE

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

// The plain form: one pixel at a time.
auto split_toning_plain(const SplitToning& s)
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
} // namespace brimbox

#endif // BRIMBOX_SPLIT_TONING_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// Row y, several neighbouring pixels at a time, as the plain form.
void split_toning_row(const SplitToning& s, uint8_t* bytes, int32_t width, int32_t y)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    PixelRowOfBytes(bytes, width, split_toning_plain(s)(y), [&](size_t, V& r, V& g, V& b, V a) {
        TonePixels(d, r, g, b, a, [&](V& sr, V& sg, V& sb) {
            const V one = hn::Set(d, 1.0f);
            const V y = Luma(d, sr, sg, sb);
            const V w = SmoothWeight(d, Clamp01(d, hn::Add(y, hn::Set(d, s.half_balance))));
            const V t = hn::Add(hn::Mul(hn::Mul(hn::Set(d, s.strength), hn::Sub(one, y)), hn::Mul(hn::Set(d, 1.08f), y)),
                                hn::Set(d, s.strength_floor));
            const V shadow_share = hn::Sub(one, w);
            const auto toned_lanes = [&](V x, float shadow, float highlight) {
                return hn::Add(x, hn::Mul(t, hn::Add(hn::Mul(hn::Set(d, shadow), shadow_share),
                                                      hn::Mul(hn::Set(d, highlight), w))));
            };
            sr = toned_lanes(sr, s.shadow_offset.r, s.highlight_offset.r);
            sg = toned_lanes(sg, s.shadow_offset.g, s.highlight_offset.g);
            sb = toned_lanes(sb, s.shadow_offset.b, s.highlight_offset.b);
        });
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(split_toning_row);

auto split_toning_pixels(const SplitToning& s, int32_t, int32_t)
{
    return byte_rows([s](uint8_t* bytes, int32_t width, int32_t y) {
        HWY_DYNAMIC_DISPATCH(split_toning_row)(s, bytes, width, y);
    });
}

} // namespace

constinit const EffectDesc effect::split_toning = describe(
    "split_toning", "Split Toning", category_looks,
    "One colour into the shadows, another into the highlights.",
    controls, Timing::Still, pixels_entry<controls, read_split_toning, split_toning_pixels>);

} // namespace brimbox
#endif // HWY_ONCE
