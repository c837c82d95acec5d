// Hologram.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/retro/hologram.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"
#include "toolkit/sampling-inl.h"

#ifndef BRIMBOX_HOLOGRAM_ONCE
#define BRIMBOX_HOLOGRAM_ONCE

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

// In double, so that late times still step cleanly: floor, not truncation, so
// negative times step down too. A time that is not a number gives step 0, and
// steps beyond the int32 range hold at its ends.
int32_t hologram_time_step(double time) { return trunc_to_int(std::floor(time * 14.0)); }

namespace {

enum Control { Amount, Hue, Lines, Unrest, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 100, 1, unit_percent},
    {"hue", "Colour", 0, 360, 188, 1, unit_degrees},
    {"lines", "Lines", 0, 100, 60, 1, unit_percent},
    {"unrest", "Unrest", 0, 100, 45, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Hologram {
    float amount;
    float lines;
    float unrest;
    float scale;
    float time;
    int32_t time_step; // fourteenths of a second since 0; flicker and slips change with it
    Rgb tint;
    float flicker;
    float band; // centre of the bright band, as a fraction of the height
};

Hologram read_hologram(const ParamReader& p)
{
    Hologram s{};
    s.amount = p.percent(Amount);
    s.lines = p.percent(Lines);
    s.unrest = p.percent(Unrest);
    s.scale = p.scale();
    s.time = to_float(p.time());
    s.time_step = hologram_time_step(p.time());
    s.tint = hue_to_rgb(p.hue(Hue), 0.8f, 1.0f);
    s.flicker = 1.0f - (hash_unit(s.time_step, 7, 3) * s.unrest) * 0.28f;
    s.band = std::fmod(s.time * 0.35f, 1.4f) - 0.2f;
    return s;
}

// What the pixels of one row share.
struct HologramRow {
    float slip;  // how far the row reads to the side
    float trail; // how far behind the ghost lies
    float gain;
    float amount;
    Rgb tint;
};

// One row of the picture read as an image one pixel high.
struct RowPicture {
    const float* row;
    int32_t width;
    const float* pixel(int32_t x, int32_t) const { return row + 4 * static_cast<ptrdiff_t>(x); }
};

// Pixel x of a row. Every sample lies on the row (its weight on the next row
// is 0, and the source is finite), so the effect runs row by row.
inline void hologram_pixel(const HologramRow& r, const float* source_row, int32_t width, int32_t x, float* out)
{
    const RowPicture source{source_row, width};
    const AxisSample row{0, 0, 0.0f};
    const float sx = static_cast<float>(x) + r.slip;
    const Rgba p = blend_bilinear(source, axis_sample(sx, width), row);
    const Rgba q = blend_bilinear(source, axis_sample(sx + r.trail, width), row);
    const float lp = luma(p.r, p.g, p.b);
    const float lq = luma(q.r, q.g, q.b);
    const float c = p.a * 0.1f + lp * 1.25f;
    float tr = clamp01(c * r.tint.r * r.gain);
    const float tg = clamp01(c * r.tint.g * r.gain);
    const float tb = clamp01(c * r.tint.b * r.gain);
    tr = clamp01(lq * 0.25f * r.gain + tr);
    auto mix = [&](float target, float own) {
        const float m = (target - own) * r.amount + own;
        return m < p.a ? m : p.a;
    };
    out[4 * x] = mix(tr, p.r);
    out[4 * x + 1] = mix(tg, p.g);
    out[4 * x + 2] = mix(tb, p.b);
    out[4 * x + 3] = p.a;
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_HOLOGRAM_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// A row of hologram_pixel, a vector of neighbouring pixels at a time, for
// widths up to 2^24. Along a row the two samples of neighbouring pixels
// nearly always lie one pixel apart, so each corner of a vector of them is
// one run of the row; where they do not (a clamped edge, a column rounded
// onto the next), the vector's pixels take the plain form.
void hologram_row(const HologramRow& r, const float* source, int32_t width, float* out)
{
    int32_t x0 = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    using V = hn::Vec<hn::ScalableTag<float>>;
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto lane_index = hn::Iota(di, 0);
    const auto last = hn::Set(df, static_cast<float>(width - 1));
    const auto zero = hn::Zero(df);
    // The first column of a vector's samples when they run on one by one and
    // none is the last (whose right-hand neighbour is itself), else -1.
    const auto run_start = [&](const auto& a) {
        const int32_t first = hn::GetLane(a.i);
        const bool runs = hn::AllTrue(di, hn::Eq(a.i, hn::Add(lane_index, hn::Set(di, first))));
        return runs && first + lanes <= width - 1 ? first : -1;
    };
    // blend_bilinear's channel on a row: the vertical blend with the row itself
    // at weight 0, kept so that the bits are the plain form's.
    const auto blend = [&](V left, V right, V fx) {
        const V top = hn::Add(left, hn::Mul(hn::Sub(right, left), fx));
        return hn::Add(top, hn::Mul(hn::Sub(top, top), zero));
    };
    const auto gain = hn::Set(df, r.gain);
    const auto amount = hn::Set(df, r.amount);
    for (; x0 + lanes <= width; x0 += lanes) {
        const auto sx = hn::Add(hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, x0))), hn::Set(df, r.slip));
        const auto at_p = axis_samples(df, sx, last);
        const auto at_q = axis_samples(df, hn::Add(sx, hn::Set(df, r.trail)), last);
        const int32_t from_p = run_start(at_p);
        const int32_t from_q = run_start(at_q);
        if (from_p < 0 || from_q < 0) {
            for (int32_t x = x0; x < x0 + lanes; ++x) hologram_pixel(r, source, width, x, out);
            continue;
        }
        V r0, g0, b0, a0, r1, g1, b1, a1;
        hn::LoadInterleaved4(df, source + 4 * static_cast<ptrdiff_t>(from_p), r0, g0, b0, a0);
        hn::LoadInterleaved4(df, source + 4 * static_cast<ptrdiff_t>(from_p + 1), r1, g1, b1, a1);
        const V pr = blend(r0, r1, at_p.f), pg = blend(g0, g1, at_p.f), pb = blend(b0, b1, at_p.f);
        const V pa = blend(a0, a1, at_p.f);
        hn::LoadInterleaved4(df, source + 4 * static_cast<ptrdiff_t>(from_q), r0, g0, b0, a0);
        hn::LoadInterleaved4(df, source + 4 * static_cast<ptrdiff_t>(from_q + 1), r1, g1, b1, a1);
        const V lq = Luma(df, blend(r0, r1, at_q.f), blend(g0, g1, at_q.f), blend(b0, b1, at_q.f));
        const V c = hn::Add(hn::Mul(pa, hn::Set(df, 0.1f)), hn::Mul(Luma(df, pr, pg, pb), hn::Set(df, 1.25f)));
        const auto tinted = [&](float tint) { return Clamp01(df, hn::Mul(hn::Mul(c, hn::Set(df, tint)), gain)); };
        const V tr = Clamp01(df, hn::Add(hn::Mul(hn::Mul(lq, hn::Set(df, 0.25f)), gain), tinted(r.tint.r)));
        const auto mix = [&](V target, V own) {
            const V m = hn::Add(hn::Mul(hn::Sub(target, own), amount), own);
            return hn::IfThenElse(hn::Lt(m, pa), m, pa);
        };
        hn::StoreInterleaved4(mix(tr, pr), mix(tinted(r.tint.g), pg), mix(tinted(r.tint.b), pb), pa, df,
                              out + 4 * static_cast<ptrdiff_t>(x0));
    }
#endif
    for (int32_t x = x0; x < width; ++x) hologram_pixel(r, source, width, x, out);
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(hologram_row);

auto hologram_rows(const Hologram& s, int32_t width, int32_t image_height)
{
    const float height = static_cast<float>(image_height);
    const float step_noise_y = static_cast<float>(s.time_step) * 0.7f;
    const float trail = s.scale * 3.0f;
    const float slip_reach = s.unrest * s.scale;
    return [=](int32_t y) {
        const float fy = static_cast<float>(y);
        const float v = fy / height;
        float slip = 0.0f;
        if (value_noise(v * 18.0f, step_noise_y, 11) > 0.78f)
            slip = ((hash_unit(trunc_to_int(v * 18.0f), s.time_step, 5) - 0.5f) * 70.0f) * slip_reach;
        const float scan = 1.0f - (std::sin((fy / s.scale) * 1.6f + s.time * 9.0f) * 0.275f + 0.275f) * s.lines;
        const float from_band = v - s.band;
        const float boost = std::exp(from_band * from_band * -81.0f) * 0.5f + 1.0f;
        const HologramRow r{slip, trail, (scan * s.flicker) * boost, s.amount, s.tint};
        return [=](const float* source_row, float* out) {
            // The vector kernel finds columns as floats, exact up to 2^24.
            if (width <= (1 << 24)) {
                HWY_DYNAMIC_DISPATCH(hologram_row)(r, source_row, width, out);
                return;
            }
            for (int32_t x = 0; x < width; ++x) hologram_pixel(r, source_row, width, x, out);
        };
    };
}

} // namespace

constinit const EffectDesc effect::hologram = describe(
    "hologram", "Hologram", category_glitch,
    "A flickering projection in one colour, with lines that slip.",
    controls, Timing::Moving, rows_entry<controls, read_hologram, hologram_rows>);

} // namespace brimbox
#endif // HWY_ONCE
