// Technicolor.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/looks/technicolor.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "effects/looks/looks-inl.h"
#include "plugin/render_road-inl.h"

#ifndef BRIMBOX_TECHNICOLOR_ONCE
#define BRIMBOX_TECHNICOLOR_ONCE

#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { Amount, Punch, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 80, 1, unit_percent},
    {"punch", "Contrast", 0, 100, 35, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Technicolor {
    float amount; // share of the graded colour in the result
    float punch;  // how far each dye record moves towards its S-curve
};

Technicolor read_technicolor(const ParamReader& p) { return {p.percent(Amount), p.percent(Punch)}; }

// One dye record after its contrast curve, mixed with the channel it replaces.
float graded(float x, float dye, const Technicolor& s)
{
    const float l = clamp01(dye);
    const float c = l + (s_curve(l) - l) * s.punch;
    return x + (c - x) * s.amount;
}

// The plain form: one pixel at a time.
auto technicolor_plain(const Technicolor& s)
{
    return toned_pixels([s](Rgb c, int32_t, int32_t) {
        // Each record takes its own channel strongly and subtracts the other two;
        // every row sums to 1, so greys keep their hue.
        const float dr = (1.55f * c.r - 0.30f * c.g) - 0.25f * c.b;
        const float dg = (1.46f * c.g - 0.22f * c.r) - 0.24f * c.b;
        const float db = 1.58f * c.b - (0.28f * c.r + 0.30f * c.g);
        return Rgb{graded(c.r, dr, s), graded(c.g, dg, s), graded(c.b, db, s)};
    });
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_TECHNICOLOR_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// Row y, several neighbouring pixels at a time, as the plain form.
void technicolor_row(const Technicolor& s, uint8_t* bytes, int32_t width, int32_t y)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const auto times = [&](float k, V v) { return hn::Mul(hn::Set(d, k), v); };
    const auto graded_lanes = [&](V x, V dye) {
        const V l = Clamp01(d, dye);
        const V c = hn::Add(l, hn::Mul(hn::Sub(SCurve(d, l), l), hn::Set(d, s.punch)));
        return hn::Add(x, hn::Mul(hn::Sub(c, x), hn::Set(d, s.amount)));
    };
    PixelRowOfBytes(bytes, width, technicolor_plain(s)(y), [&](size_t, V& r, V& g, V& b, V a) {
        TonePixels(d, r, g, b, a, [&](V& sr, V& sg, V& sb) {
            const V dr = hn::Sub(hn::Sub(times(1.55f, sr), times(0.30f, sg)), times(0.25f, sb));
            const V dg = hn::Sub(hn::Sub(times(1.46f, sg), times(0.22f, sr)), times(0.24f, sb));
            const V db = hn::Sub(times(1.58f, sb), hn::Add(times(0.28f, sr), times(0.30f, sg)));
            sr = graded_lanes(sr, dr);
            sg = graded_lanes(sg, dg);
            sb = graded_lanes(sb, db);
        });
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(technicolor_row);

auto technicolor_pixels(const Technicolor& s, int32_t, int32_t)
{
    return byte_rows([s](uint8_t* bytes, int32_t width, int32_t y) {
        HWY_DYNAMIC_DISPATCH(technicolor_row)(s, bytes, width, y);
    });
}

} // namespace

constinit const EffectDesc effect::technicolor = describe(
    "technicolor", "Technicolor", category_looks,
    "The dense, separated colours of old three-strip film.",
    controls, Timing::Still, pixels_entry<controls, read_technicolor, technicolor_pixels>);

} // namespace brimbox
#endif // HWY_ONCE
