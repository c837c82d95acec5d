// Heat Haze.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/distort/heat_haze.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/noise-inl.h"

#ifndef BRIMBOX_HEAT_HAZE_ONCE
#define BRIMBOX_HEAT_HAZE_ONCE

#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Strength, Size, Speed, Rise, ControlCount };

constexpr ParamDesc controls[] = {
    {"strength", "Strength", 0, 60, 14, 1, unit_pixels},
    {"size", "Size", 10, 400, 60, 5, unit_pixels},
    {"speed", "Speed", 0, 5, 1, 0.1, unit_none},
    {"rise", "From below", 0, 100, 60, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct HeatHaze {
    float strength; // pixels
    float size;     // pixels per noise cell, at least 4
    float rise;     // how much weaker the shimmer is at the top than at the bottom
    float phase;    // time x speed: how far the fields have drifted
};

HeatHaze read_heat_haze(const ParamReader& p)
{
    // Below 4 pixels the noise turns into grain; a NaN size also takes 4.
    const float size = p.pixels(Size);
    return {p.pixels(Strength), at_least(size, 4.0f), p.percent(Rise), to_float(p.time()) * p.number(Speed)};
}

// What the pixels of one row share.
struct HazeRow {
    float fy;
    float v, v_along; // the row's place in the two noise fields
    float wave;       // the wave's argument before u is added: (v x 2.2) + drift
    float row_factor; // 1 - rise at the top row, rising to 1 at the bottom
    NoiseRow across, along;
};

HazeRow haze_row(const HeatHaze& s, int32_t y, int32_t height)
{
    // The drift terms are the same for every pixel of the frame.
    const float drift_first = s.phase * 1.6f;
    const float drift_second = s.phase * 0.4f;
    const float wave_drift = s.phase * 3.0f;
    const float fy = static_cast<float>(y);
    const float v = fy / s.size + drift_first;
    const float v_along = drift_second + v;
    return {fy,
            v,
            v_along,
            v * 2.2f + wave_drift,
            ((fy / static_cast<float>(height)) - 1.0f) * s.rise + 1.0f,
            noise_row(v, 3, 3),
            noise_row(v_along, 8, 3)};
}

// Where pixel x of the row reads, from its two noise values and its wave.
inline float haze_x(const HeatHaze& s, const HazeRow& r, float fx, float a, float w)
{
    return (((a + a) + w * 0.5f) - 1.0f) * s.strength * r.row_factor + fx;
}
inline float haze_y(const HeatHaze& s, const HazeRow& r, float b)
{
    return ((b * 1.2f) - 0.6f) * s.strength * r.row_factor + r.fy;
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_HEAT_HAZE_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// Where each pixel of a row reads: xs and ys get `width` positions (and room
// for a vector more). The noise of a whole vector of pixels at once; the
// wave's sine stays the library's, one pixel at a time.
void heat_haze_row(const HeatHaze& s, const HazeRow& r, int32_t width, float* xs, float* ys)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    for (int32_t x = 0; x < width; ++x) {
        const float fx = static_cast<float>(x);
        const float u = fx / s.size;
        const float a = fractal_noise(u, r.v, 3, 3);
        const float b = fractal_noise(u + 19.0f, r.v_along, 8, 3);
        xs[x] = haze_x(s, r, fx, a, std::sin(r.wave + u));
        ys[x] = haze_y(s, r, b);
    }
#else
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    constexpr size_t most_lanes = HWY_MAX_BYTES / sizeof(float);
    HWY_ALIGN float waves[most_lanes];
    const auto lane_index = hn::Iota(di, 0); // once: Highway builds it through memory
    const auto size = hn::Set(df, s.size);
    const auto strength = hn::Set(df, s.strength);
    const auto row_factor = hn::Set(df, r.row_factor);
    for (int32_t x0 = 0; x0 < width; x0 += lanes) {
        const auto fx = hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, x0)));
        const auto u = hn::Div(fx, size);
        const auto a = fractal_noise_lanes(df, u, r.across);
        const auto b = fractal_noise_lanes(df, hn::Add(u, hn::Set(df, 19.0f)), r.along);
        hn::Store(hn::Add(hn::Set(df, r.wave), u), df, waves);
        for (int32_t i = 0; i < lanes; ++i) waves[i] = std::sin(waves[i]);
        const auto w = hn::Load(df, waves);
        const auto shift_x = hn::Sub(hn::Add(hn::Add(a, a), hn::Mul(w, hn::Set(df, 0.5f))), hn::Set(df, 1.0f));
        const auto shift_y = hn::Sub(hn::Mul(b, hn::Set(df, 1.2f)), hn::Set(df, 0.6f));
        hn::StoreU(hn::Add(hn::Mul(hn::Mul(shift_x, strength), row_factor), fx), df, xs + x0);
        hn::StoreU(hn::Add(hn::Mul(hn::Mul(shift_y, strength), row_factor), hn::Set(df, r.fy)), df, ys + x0);
    }
#endif
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(heat_haze_row);

// Each row sampled from the picture and written straight to the frame.
void haze_rows(const HostFrame& frame, const PairsFrame<HeatHaze>& f)
{
    const PixelPairs& pairs = f.picture;
    // Each thread's positions for a row, with room for a vector past its end.
    constexpr size_t spare = 64;
    const size_t line = static_cast<size_t>(pairs.width) + spare;
    // Rows read lie within 0.6 x strength of their own; the row below the
    // next one's reach is fetched while this row is made.
    const int64_t ahead = int64_t{ceil_to_int(f.s.strength * 0.6f)} + 2;
    rows_to_frame_with(
        frame, [&] { return scratch_line(2 * line); },
        [&](int32_t y, float* out, FloatBuffer& positions) {
            const HazeRow r = haze_row(f.s, y, pairs.height);
            float* xs = positions.data();
            float* ys = xs + line;
            HWY_DYNAMIC_DISPATCH(heat_haze_row)(f.s, r, pairs.width, xs, ys);
            prefetch_row(pairs, y + ahead);
            sample_points(pairs, xs, ys, pairs.width, out);
        });
}

} // namespace

constinit const EffectDesc effect::heat_haze = describe(
    "heat_haze", "Heat Haze", category_distort,
    "The air shimmers, as over a hot road or a fire.",
    controls, Timing::Moving, picture_rows_entry<pixel_pairs, controls, read_heat_haze, haze_rows>);

} // namespace brimbox
#endif // HWY_ONCE
