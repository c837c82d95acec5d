// Motion Blur.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/distort/motion_blur.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/sampling-inl.h"

#ifndef BRIMBOX_MOTION_BLUR_ONCE
#define BRIMBOX_MOTION_BLUR_ONCE

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/distort/path_samples.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Length, Angle, ControlCount };

constexpr ParamDesc controls[] = {
    {"length", "Length", 0, 400, 40, 1, unit_pixels},
    {"angle", "Angle", -90, 90, 0, 1, unit_degrees},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t most_samples = motion_blur_most_samples;

struct MotionBlur {
    int32_t n; // samples per pixel
    // Offset of sample k from the pixel; the same for every pixel of the frame.
    std::array<float, most_samples> offset_x;
    std::array<float, most_samples> offset_y;
};

MotionBlur read_motion_blur(const ParamReader& p)
{
    const float length = p.pixels(Length);
    const float angle = p.angle(Angle);
    MotionBlur s{};
    s.n = motion_blur_samples(length);
    const float spacing_divisor = static_cast<float>(s.n > 1 ? s.n - 1 : 1);
    const float step_x = (std::cos(angle) * length) / spacing_divisor;
    const float step_y = (std::sin(angle) * length) / spacing_divisor;
    const float middle = static_cast<float>(s.n - 1) * 0.5f;
    for (int32_t k = 0; k < s.n; ++k) {
        const float o = static_cast<float>(k) - middle;
        s.offset_x[static_cast<size_t>(k)] = o * step_x;
        s.offset_y[static_cast<size_t>(k)] = o * step_y;
    }
    return s;
}

// The plain form of pixels x0..x1-1 of one row: each pixel's samples in turn.
void motion_blur_row_plain(const Image& source, const MotionBlur& s, int32_t py, int32_t x0, int32_t x1, float* out)
{
    const float fy = static_cast<float>(py);
    for (int32_t px = x0; px < x1; ++px) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < s.n; ++k) {
            const size_t i = static_cast<size_t>(k);
            add_sample(sum, sample_bilinear(source, s.offset_x[i] + static_cast<float>(px), s.offset_y[i] + fy));
        }
        store_mean(out + 4 * px, sum, s.n);
    }
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_MOTION_BLUR_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// Pixels x0..x1-1 of one row, several neighbouring pixels at a time, all their sums kept in
// registers while the samples k go by. A sample's row and vertical weight are
// the same for every pixel of the row, and its columns nearly always run on
// one by one with the pixels: the pixels the lanes blend then lie side by side
// in the source rows and are read with plain loads. Where they do not (near
// the picture's sides, where positions are held at the edge), each lane reads
// its own.
void motion_blur_row(const Image& source, const MotionBlur& s, int32_t py, int32_t x0, int32_t x1, float* out)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    motion_blur_row_plain(source, s, py, x0, x1, out);
#else
    const int32_t width = source.width;
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    // A constant, so that the loops over the lanes unroll and the sums stay in registers.
    constexpr int32_t lanes = static_cast<int32_t>(hn::MaxLanes(df));
#if HWY_TARGET <= HWY_AVX2
    const PairTag d;
    constexpr int32_t per_sum = 2;
#else
    const hn::Full128<float> d;
    constexpr int32_t per_sum = 1;
#endif
    using Sum = hn::Vec<decltype(d)>;
    constexpr int32_t sum_count = lanes / per_sum;

    // Per sample k: its rows and vertical weight, and the columns and weights of the lanes.
    AxisSample rows[most_samples];
    HWY_ALIGN int32_t columns[most_samples * lanes];
    HWY_ALIGN float fxs[most_samples * lanes];
    const auto last_x = hn::Set(df, static_cast<float>(width - 1));
    const auto lane_index = hn::Iota(di, 0); // once: Highway builds it through memory
    const float fy = static_cast<float>(py);
    const auto n = hn::Set(d, static_cast<float>(s.n));

    for (int32_t px0 = x0; px0 < x1; px0 += lanes) {
        const auto fpx = hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, px0)));
        bool side_by_side = true;
        for (int32_t k = 0; k < s.n; ++k) {
            const size_t ki = static_cast<size_t>(k);
            rows[k] = axis_sample(s.offset_y[ki] + fy, source.height);
            const auto ax = axis_samples(df, hn::Add(hn::Set(df, s.offset_x[ki]), fpx), last_x);
            hn::Store(ax.i, di, columns + k * lanes);
            hn::Store(ax.f, df, fxs + k * lanes);
            const int32_t first = columns[k * lanes];
            side_by_side = side_by_side && first + lanes <= width - 1 &&
                           hn::AllTrue(di, hn::Eq(hn::Sub(ax.i, lane_index), hn::Set(di, first)));
        }

        // Every loop over the sums has a constant count and unrolls, so that
        // the sums can live in registers.
        Sum sums[sum_count];
#pragma GCC unroll 16
        for (int32_t j = 0; j < sum_count; ++j) sums[j] = hn::Zero(d);
        for (int32_t k = 0; k < s.n; ++k) {
            const float* upper = source.row(rows[k].i0);
            const float* lower = source.row(rows[k].i1);
            const int32_t* column = columns + k * lanes;
            const float* fx = fxs + k * lanes;
            const auto weight_y = hn::Set(d, rows[k].f);
            if (side_by_side) {
                upper += 4 * column[0];
                lower += 4 * column[0];
#pragma GCC unroll 16
                for (int32_t j = 0; j < sum_count; ++j) {
                    const int32_t at = 4 * per_sum * j;
#if HWY_TARGET <= HWY_AVX2
                    const auto weight_x = pair_weights(fx[2 * j], fx[2 * j + 1]);
#else
                    const auto weight_x = hn::Set(d, fx[j]);
#endif
                    sums[j] = hn::Add(sums[j], blend_lanes(hn::LoadU(d, upper + at), hn::LoadU(d, upper + at + 4),
                                                           hn::LoadU(d, lower + at), hn::LoadU(d, lower + at + 4),
                                                           weight_x, weight_y));
                }
                continue;
            }
#pragma GCC unroll 16
            for (int32_t j = 0; j < sum_count; ++j) {
                // Each lane its own pixels; a column at the right edge takes
                // itself twice, the plain way.
                const int32_t lane = per_sum * j;
                Sum sample;
                if (column[lane] < width - 1 && column[lane + per_sum - 1] < width - 1) {
#if HWY_TARGET <= HWY_AVX2
                    sample = blend_rows_pair(
                        hn::LoadU(d, upper + 4 * column[lane]), hn::LoadU(d, lower + 4 * column[lane]),
                        hn::LoadU(d, upper + 4 * column[lane + 1]), hn::LoadU(d, lower + 4 * column[lane + 1]),
                        pair_weights(fx[lane], fx[lane + 1]), weight_y);
#else
                    const float* p = upper + 4 * column[lane];
                    const float* q = lower + 4 * column[lane];
                    sample = blend_lanes(hn::LoadU(d, p), hn::LoadU(d, p + 4), hn::LoadU(d, q), hn::LoadU(d, q + 4),
                                         hn::Set(d, fx[lane]), weight_y);
#endif
                } else {
                    HWY_ALIGN float pixels[4 * per_sum];
                    for (int32_t i = 0; i < per_sum; ++i) {
                        const int32_t c = column[lane + i];
                        const AxisSample at{c, std::min(c + 1, width - 1), fx[lane + i]};
                        store_rgba(pixels + 4 * i, blend_bilinear(source, at, rows[k]));
                    }
                    sample = hn::Load(d, pixels);
                }
                sums[j] = hn::Add(sums[j], sample);
            }
        }

        // The means; lanes past the row's end are not stored.
        const int32_t valid = std::min(lanes, x1 - px0);
#pragma GCC unroll 16
        for (int32_t j = 0; j < sum_count; ++j) {
            const auto mean = hn::Div(sums[j], n);
            float* dst = out + 4 * (px0 + j * per_sum);
            if (j * per_sum + per_sum <= valid)
                hn::StoreU(mean, d, dst);
            else if (j * per_sum < valid)
                hn::StoreU(hn::LowerHalf(mean), hn::Half<decltype(d)>(), dst);
        }
    }
#endif
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(motion_blur_row);

void run_motion_blur(Image& image, const MotionBlur& s)
{
    Image blurred = Image::uninitialised(image.width, image.height);
    // Columns are found as floats, exact up to 2^24.
    if (image.width > (1 << 24)) {
        parallel_for(image.height,
                     [&](int32_t py) { motion_blur_row_plain(image, s, py, 0, image.width, blurred.row(py)); });
    } else {
        // Tile by tile: a slanted smear reads a different source row for every
        // sample, and whole rows of those would not stay in cache from one
        // output row to the next.
        constexpr int32_t tile_w = 256, tile_h = 32;
        const int32_t across = (image.width + tile_w - 1) / tile_w;
        const int32_t down = (image.height + tile_h - 1) / tile_h;
        parallel_for(across * down, [&](int32_t tile) {
            const int32_t x0 = tile % across * tile_w, y0 = tile / across * tile_h;
            const int32_t x1 = std::min(x0 + tile_w, image.width), y1 = std::min(y0 + tile_h, image.height);
            for (int32_t py = y0; py < y1; ++py)
                HWY_DYNAMIC_DISPATCH(motion_blur_row)(image, s, py, x0, x1, blurred.row(py));
        });
    }
    image = std::move(blurred);
}

} // namespace

constinit const EffectDesc effect::motion_blur = describe(
    "motion_blur", "Motion Blur", category_distort,
    "Smeared in one direction, like something passing fast.",
    controls, Timing::Still, render_entry<controls, read_motion_blur, run_motion_blur>);

} // namespace brimbox
#endif // HWY_ONCE
