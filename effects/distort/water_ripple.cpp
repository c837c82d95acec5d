// Water Ripple.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/distort/water_ripple.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

#ifndef BRIMBOX_WATER_RIPPLE_ONCE
#define BRIMBOX_WATER_RIPPLE_ONCE

#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { X, Y, Height, Length, Speed, Calm, ControlCount };

constexpr ParamDesc controls[] = {
    {"x", "Centre X", 0, 100, 50, 1, unit_percent},
    {"y", "Centre Y", 0, 100, 50, 1, unit_percent},
    {"height", "Height", 0, 80, 14, 1, unit_pixels},
    {"length", "Ring spacing", 10, 600, 90, 5, unit_pixels},
    {"speed", "Speed", -5, 5, 1, 0.1, unit_none},
    {"calm", "Fades out", 0, 100, 50, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct WaterRipple {
    float x, y;   // centre as fractions of the width and height
    float height; // largest displacement, pixels
    float length; // ring spacing, pixels, at least 6
    float calm;   // how much the rings flatten towards one diagonal away
    float phase;  // radians the rings have travelled
};

WaterRipple read_water_ripple(const ParamReader& p)
{
    // Rings closer than 6 pixels only make noise; a NaN spacing also takes 6.
    const float length = p.pixels(Length);
    const float phase = (to_float(p.time()) * p.number(Speed)) * 6.2831855f;
    return {p.percent(X), p.percent(Y), p.pixels(Height), at_least(length, 6.0f), p.percent(Calm), phase};
}

// What every row of a frame shares.
struct Rings {
    const WaterRipple* s;
    float cx, cy;
    float diag;
    float calm9; // calm x 9
    float k;     // the light on the rings: 0.03, none without waves
};

// Where one row's pixels read and how much their rings light them: the wave
// angle of each pixel goes through the library's sine and cosine one pixel at
// a time, around the parts worked out for a vector of pixels at once.
struct RowWaves {
    float* xs;     // source positions
    float* ys;
    float* angles; // the wave angle, then its sine
    float* lights; // the angle's cosine, then (cos / damping) x k
};

inline void sine_and_cosine(RowWaves& row, int32_t begin, int32_t end)
{
    for (int32_t i = begin; i < end; ++i) {
        const float a = row.angles[i];
        row.angles[i] = std::sin(a);
        row.lights[i] = std::cos(a);
    }
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_WATER_RIPPLE_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// Fills `row` for the `width` pixels of row py (with room for a vector more).
void water_ripple_row(const Rings& r, int32_t py, int32_t width, RowWaves& row)
{
    const WaterRipple& s = *r.s;
    const float fy = static_cast<float>(py);
    const float dy = fy - r.cy;
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    for (int32_t px = 0; px < width; ++px) {
        const float fx = static_cast<float>(px);
        const float dx = fx - r.cx;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float damping = (r.calm9 * d) / r.diag + 1.0f;
        const float a = ((d + d) / s.length) * 3.14159274f - s.phase;
        const float shift = std::sin(a) / damping * s.height;
        const float ux = d > 0.0f ? dx / d : 0.0f;
        const float uy = d > 0.0f ? dy / d : 0.0f;
        row.xs[px] = fx + ux * shift;
        row.ys[px] = fy + uy * shift;
        row.lights[px] = (std::cos(a) / damping) * r.k;
    }
#else
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto lane_index = hn::Iota(di, 0); // once: Highway builds it through memory
    const auto zero = hn::Zero(df);
    const auto cx = hn::Set(df, r.cx);
    const auto dy_lanes = hn::Set(df, dy);
    const auto dy_squared = hn::Set(df, dy * dy);
    for (int32_t x0 = 0; x0 < width; x0 += lanes) {
        const auto fx = hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, x0)));
        const auto dx = hn::Sub(fx, cx);
        const auto d = hn::Sqrt(hn::Add(hn::Mul(dx, dx), dy_squared));
        const auto a = hn::Sub(hn::Mul(hn::Div(hn::Add(d, d), hn::Set(df, s.length)), hn::Set(df, 3.14159274f)),
                               hn::Set(df, s.phase));
        hn::StoreU(a, df, row.angles + x0);
    }
    sine_and_cosine(row, 0, width);
    for (int32_t x0 = 0; x0 < width; x0 += lanes) {
        const auto fx = hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, x0)));
        const auto dx = hn::Sub(fx, cx);
        const auto d = hn::Sqrt(hn::Add(hn::Mul(dx, dx), dy_squared));
        const auto damping =
            hn::Add(hn::Div(hn::Mul(hn::Set(df, r.calm9), d), hn::Set(df, r.diag)), hn::Set(df, 1.0f));
        const auto shift = hn::Mul(hn::Div(hn::LoadU(df, row.angles + x0), damping), hn::Set(df, s.height));
        const auto away = hn::Gt(d, zero);
        const auto ux = hn::IfThenElseZero(away, hn::Div(dx, d));
        const auto uy = hn::IfThenElseZero(away, hn::Div(dy_lanes, d));
        hn::StoreU(hn::Add(fx, hn::Mul(ux, shift)), df, row.xs + x0);
        hn::StoreU(hn::Add(hn::Set(df, fy), hn::Mul(uy, shift)), df, row.ys + x0);
        hn::StoreU(hn::Mul(hn::Div(hn::LoadU(df, row.lights + x0), damping), hn::Set(df, r.k)), df, row.lights + x0);
    }
#endif
}

// The row's samples lit by their rings, in place: each colour channel moved
// by the pixel's alpha x its light, and kept a valid premultiplied value,
// 0..alpha (NaN gives 0).
void light_row(float* out, const float* lights, int32_t width)
{
    const hn::ScalableTag<float> df;
    ForEachPixel(df, out, static_cast<size_t>(width), [&](size_t x, auto& r, auto& g, auto& b, auto a) {
        const auto delta = hn::Mul(a, hn::LoadU(df, lights + x));
        // at_least(c + delta, 0) (NaN gives 0), then below alpha.
        const auto lit = [&](auto c) {
            const auto v = hn::Add(c, delta);
            const auto floor = hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), v);
            return hn::IfThenElse(hn::Lt(floor, a), floor, a);
        };
        r = lit(r);
        g = lit(g);
        b = lit(b);
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(water_ripple_row);
HWY_EXPORT(light_row);

// Each row sampled from the picture, lit, and written straight to the frame.
void ripple_rows(const HostFrame& frame, const PairsFrame<WaterRipple>& f)
{
    const PixelPairs& pairs = f.picture;
    const WaterRipple& s = f.s;
    const float w = static_cast<float>(pairs.width);
    const float h = static_cast<float>(pairs.height);
    // Without waves there is nothing to light.
    const Rings r{&s, w * s.x, h * s.y, std::sqrt(w * w + h * h), s.calm * 9.0f, s.height > 0.0f ? 0.03f : 0.0f};
    // Each thread's row of positions and lights, with room for a vector past its end.
    constexpr size_t spare = 64;
    const size_t line = static_cast<size_t>(pairs.width) + spare;
    // Rows read lie within `height` of their own; the row below the next
    // one's reach is fetched while this row is made.
    const int64_t ahead = int64_t{ceil_to_int(s.height)} + 2;
    rows_to_frame_with(
        frame, [&] { return scratch_line(4 * line); },
        [&](int32_t py, float* out, FloatBuffer& scratch) {
            RowWaves row{scratch.data(), scratch.data() + line, scratch.data() + 2 * line, scratch.data() + 3 * line};
            HWY_DYNAMIC_DISPATCH(water_ripple_row)(r, py, pairs.width, row);
            prefetch_row(pairs, py + ahead);
            sample_points(pairs, row.xs, row.ys, pairs.width, out);
            HWY_DYNAMIC_DISPATCH(light_row)(out, row.lights, pairs.width);
        });
}

} // namespace

constinit const EffectDesc effect::water_ripple = describe(
    "water_ripple", "Water Ripple", category_distort,
    "Rings spread from a point, as on water.",
    controls, Timing::Moving, picture_rows_entry<pixel_pairs, controls, read_water_ripple, ripple_rows>);

} // namespace brimbox
#endif // HWY_ONCE
