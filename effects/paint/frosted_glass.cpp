// Frosted Glass.
//
// The row's positions are compiled once per instruction set (Highway
// re-includes this file for each); the rest is compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/frosted_glass.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Where each of `width` pixels of row fy from column x0 on samples: ((n + n)
// - 1) x amount off its own place, across from the noise row nx and down from
// ny.
void ScatterRow(const float* nx, const float* ny, float amount, float fy, int32_t x0, int32_t width, float* xs,
                float* ys)
{
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const auto n = static_cast<int32_t>(hn::Lanes(df));
    const auto k = hn::Set(df, amount), one = hn::Set(df, 1.0f), row = hn::Set(df, fy);
    // Iota once: Highway builds it through memory.
    const auto lane_index = hn::Iota(di, 0);
    const auto shift = [&](hn::Vec<decltype(df)> v) { return hn::Mul(hn::Sub(hn::Add(v, v), one), k); };
    for (; x + n <= width; x += n) {
        const auto column = hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, x0 + x)));
        hn::StoreU(hn::Add(shift(hn::LoadU(df, nx + x)), column), df, xs + x);
        hn::StoreU(hn::Add(shift(hn::LoadU(df, ny + x)), row), df, ys + x);
    }
#endif
    for (; x < width; ++x) {
        xs[x] = (nx[x] + nx[x] - 1.0f) * amount + static_cast<float>(x0 + x);
        ys[x] = (ny[x] + ny[x] - 1.0f) * amount + fy;
    }
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <algorithm>
#include <span>
#include <vector>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

HWY_EXPORT(ScatterRow);

namespace {

enum Control { Amount, Grain, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 80, 14, 1, unit_pixels},
    {"grain", "Grain", 1, 30, 3, 1, unit_pixels},
};
static_assert(std::size(controls) == ControlCount);

struct FrostedGlass {
    float amount; // the largest shift in pixels
    float grain;  // size of the noise features in pixels, at least 0.5 (also for NaN)
};

FrostedGlass read_frosted_glass(const ParamReader& p)
{
    const float grain = p.pixels(Grain);
    return {p.pixels(Amount), at_least(grain, 0.5f)};
}

// The picture is made in strips of columns, each a band of rows at a time:
// every row reads rows within `amount` of its own, at random, and across a
// whole row of a large picture those would not stay in the core's own cache
// from one row to the next.
constexpr size_t strip_window_bytes = size_t{128} << 10;
constexpr int32_t band_rows = 32;

// One thread's noise rows for the columns of a strip.
struct StripNoise {
    NoiseRows across, down;
};

// One thread's noise rows for every strip, and its rows of scatter and sample
// positions.
struct ScatterRows {
    std::vector<StripNoise> strips;
    FloatBuffer nx, ny, xs, ys;
};

// Each strip's rows scattered from the frame's pixel pairs and written
// straight to the frame.
void glass_rows(const HostFrame& frame, const PairsFrame<FrostedGlass>& f)
{
    const FrostedGlass& s = f.s;
    // The noise coordinates of every column.
    std::vector<float> columns(static_cast<size_t>(frame.width));
    for (int32_t x = 0; x < frame.width; ++x) columns[static_cast<size_t>(x)] = static_cast<float>(x) / s.grain;
    // Rows read lie within `amount` of their own; the row below the next one's
    // reach is fetched while this row is made.
    const int32_t reach = std::clamp(ceil_to_int(s.amount), 0, frame.height);
    const int64_t ahead = int64_t{reach} + 2;
    // Strips whose window of pairs (the rows within reach, a little wider
    // than the strip) fits the budget, and at least 256 columns wide.
    const int64_t window_rows = 2 * int64_t{reach} + 3;
    const int64_t widest = std::max<int64_t>(
        256, static_cast<int64_t>(strip_window_bytes / sizeof(uint64_t)) / window_rows - 2 * int64_t{reach});
    const int32_t strips = static_cast<int32_t>(std::min<int64_t>((frame.width + widest - 1) / widest, frame.width));
    const int32_t strip_width = (frame.width + strips - 1) / strips;
    const size_t most = static_cast<size_t>(strip_width);
    tiles_to_frame_with(
        frame, strip_width, band_rows,
        [&] {
            ScatterRows rows{{},
                             FloatBuffer(most, false),
                             FloatBuffer(most, false),
                             FloatBuffer(most, false),
                             FloatBuffer(most, false)};
            rows.strips.reserve(static_cast<size_t>(strips));
            for (int32_t x0 = 0; x0 < frame.width; x0 += strip_width) {
                const int32_t width = std::min(strip_width, frame.width - x0);
                const std::span<const float> own(columns.data() + x0, static_cast<size_t>(width));
                rows.strips.push_back({NoiseRows::value(own, 5), NoiseRows::value(own, 71)});
            }
            return rows;
        },
        [&](int32_t y, int32_t x0, int32_t x1, float* out, ScatterRows& rows) {
            StripNoise& strip = rows.strips[static_cast<size_t>(x0 / strip_width)];
            const float fy = static_cast<float>(y);
            strip.across.row(fy / s.grain, rows.nx.data());
            strip.down.row(fy / s.grain, rows.ny.data());
            HWY_DYNAMIC_DISPATCH(ScatterRow)(rows.nx.data(), rows.ny.data(), s.amount, fy, x0, x1 - x0,
                                             rows.xs.data(), rows.ys.data());
            prefetch_row(f.picture, y + ahead, x0 - reach, x1 + reach + 1);
            sample_points(f.picture, rows.xs.data(), rows.ys.data(), x1 - x0, out);
        });
}

} // namespace

constinit const EffectDesc effect::frosted_glass = describe(
    "frosted_glass", "Frosted Glass", category_stylize,
    "The picture seen through frosted glass.",
    controls, Timing::Still, picture_rows_entry<pixel_pairs, controls, read_frosted_glass, glass_rows>);

} // namespace brimbox
#endif // HWY_ONCE
