// The sampling kernels are compiled once per instruction set (Highway
// re-includes this file for each); the parts outside them are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "toolkit/sampling.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/sampling-inl.h"

#ifndef BRIMBOX_SAMPLING_ONCE
#define BRIMBOX_SAMPLING_ONCE

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/sampling.h"

namespace brimbox {

namespace {

// Samples per output pixel along one axis: ceil(scale), at least 1. Scales are
// at most the source size, so the ceiling fits an int32.
int32_t samples_per_axis(float scale)
{
    const int32_t n = ceil_to_int(scale);
    return n > 1 ? n : 1;
}

// The sample positions of every output column (or row) along one axis, worked
// out once: they depend only on the output index and the sample index.
std::vector<AxisSample> sample_grid(int32_t out_size, int32_t samples, float scale, int32_t src_size)
{
    std::vector<AxisSample> grid(static_cast<size_t>(out_size) * static_cast<size_t>(samples));
    const float n = static_cast<float>(samples);
    for (int32_t i = 0; i < out_size; ++i)
        for (int32_t l = 0; l < samples; ++l) {
            const float pos = ((static_cast<float>(l) + 0.5f) / n + static_cast<float>(i)) * scale - 0.5f;
            grid[static_cast<size_t>(i) * samples + l] = axis_sample(pos, src_size);
        }
    return grid;
}

// One output pixel of a sampling grid, the plain way: with `mean`, the sum of
// the samples at every row position (outer) and column position (inner)
// divided by `samples`; without, the single sample.
template <bool mean>
void grid_pixel(const Image& src, const AxisSample* columns, int32_t per_column, const AxisSample* rows,
                int32_t per_row, float samples, float* out)
{
    if constexpr (!mean) {
        store_rgba(out, blend_bilinear(src, columns[0], rows[0]));
    } else {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < per_row; ++k)
            for (int32_t l = 0; l < per_column; ++l) {
                const Rgba s = blend_bilinear(src, columns[l], rows[k]);
                sum[0] = sum[0] + s.r;
                sum[1] = sum[1] + s.g;
                sum[2] = sum[2] + s.b;
                sum[3] = sum[3] + s.a;
            }
        for (int c = 0; c < 4; ++c) out[c] = sum[c] / samples;
    }
}

// Whether every column position takes its right-hand pixel from the next
// column (not the same one, as at the last column), so that one load reads
// both.
bool next_column_inside(const AxisSample* columns, int32_t count)
{
    for (int32_t l = 0; l < count; ++l)
        if (columns[l].i1 != columns[l].i0 + 1) return false;
    return true;
}

// sample_path_sums (mean false) and sample_path_means (mean true, weight
// null) the plain way: each pixel's samples in turn.
void path_sums_plain(const Image& src, const PathColumns& columns, const float* offset_y, const float* weight,
                     bool mean, int32_t y, int32_t x0, int32_t x1, float* sums)
{
    const float fy = static_cast<float>(y);
    const int32_t count = columns.count;
    for (int32_t px = x0; px < x1; ++px) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < count; ++k) {
            const Rgba s = sample_bilinear(src, columns.offset_x[k] + static_cast<float>(px), offset_y[k] + fy);
            float c[4] = {s.r, s.g, s.b, s.a};
            if (weight != nullptr)
                for (float& v : c) v = weight[k] * v;
            for (int i = 0; i < 4; ++i) sum[i] = sum[i] + c[i];
        }
        if (mean)
            for (float& v : sum) v = v / static_cast<float>(count);
        std::copy(sum, sum + 4, sums + 4 * (px - x0));
    }
}

// Whether pixel x, whose columns are `at`, continues `run`, which ends at x:
// reading the run's columns (if it does not move) or the ones after its last
// pixel's (if it moves) with the same weight. A run of one pixel may go
// either way.
bool continues(PathColumns::Run& run, const AxisSample& at)
{
    const int32_t length = run.x1 - run.x0;
    const AxisSample& first = run.at;
    if (at.f != first.f) return false;
    if (length == 1 || !run.moves)
        if (at.i0 == first.i0 && at.i1 == first.i1) return true;
    if (length == 1 || run.moves)
        if (first.i1 == first.i0 + 1 && at.i0 == first.i0 + length && at.i1 == at.i0 + 1) {
            run.moves = true;
            return true;
        }
    return false;
}

} // namespace

PathColumns path_columns(const float* offset_x, int32_t count, int32_t width)
{
    PathColumns columns;
    columns.count = count;
    columns.offset_x.assign(offset_x, offset_x + count);
    columns.first.reserve(static_cast<size_t>(count) + 1);
    std::vector<AxisSample> at(static_cast<size_t>(width));
    for (int32_t k = 0; k < count; ++k) {
        columns.first.push_back(static_cast<int32_t>(columns.runs.size()));
        axis_samples_along(offset_x[k], width, width, at.data());
        for (int32_t x = 0; x < width; ++x) {
            const AxisSample& a = at[static_cast<size_t>(x)];
            if (x > 0 && continues(columns.runs.back(), a))
                ++columns.runs.back().x1;
            else
                columns.runs.push_back({x, x + 1, a, false});
        }
    }
    columns.first.push_back(static_cast<int32_t>(columns.runs.size()));
    return columns;
}

} // namespace brimbox

#endif // BRIMBOX_SAMPLING_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// The pixels of a grid row, as grid_pixel gives them: two side by side where
// the target has 256-bit vectors.
template <bool mean>
void grid_row(const Image& src, const AxisSample* columns, int32_t per_column, const AxisSample* rows,
              int32_t per_row, int32_t count, float samples, float* out)
{
    int32_t i = 0;
#if HWY_TARGET <= HWY_AVX2
    const PairTag d8;
    for (; i + 1 < count; i += 2) {
        const AxisSample* a = columns + static_cast<size_t>(i) * per_column;
        const AxisSample* b = a + per_column;
        if (!next_column_inside(a, 2 * per_column)) {
            grid_pixel<mean>(src, a, per_column, rows, per_row, samples, out + 4 * i);
            grid_pixel<mean>(src, b, per_column, rows, per_row, samples, out + 4 * i + 4);
            continue;
        }
        auto sum = hn::Zero(d8);
        for (int32_t k = 0; k < per_row; ++k) {
            const float* upper = src.row(rows[k].i0);
            const float* lower = src.row(rows[k].i1);
            const auto fy = hn::Set(d8, rows[k].f);
            for (int32_t l = 0; l < per_column; ++l) {
                const auto s = blend_rows_pair(hn::LoadU(d8, upper + 4 * a[l].i0), hn::LoadU(d8, lower + 4 * a[l].i0),
                                               hn::LoadU(d8, upper + 4 * b[l].i0), hn::LoadU(d8, lower + 4 * b[l].i0),
                                               pair_weights(a[l].f, b[l].f), fy);
                sum = mean ? hn::Add(sum, s) : s;
            }
        }
        hn::StoreU(mean ? hn::Div(sum, hn::Set(d8, samples)) : sum, d8, out + 4 * i);
    }
#elif HWY_TARGET <= HWY_SSSE3
    const hn::Full128<float> d4;
    for (; i < count; ++i) {
        const AxisSample* c = columns + static_cast<size_t>(i) * per_column;
        auto sum = hn::Zero(d4);
        for (int32_t k = 0; k < per_row; ++k) {
            const float* upper = src.row(rows[k].i0);
            const float* lower = src.row(rows[k].i1);
            const auto fy = hn::Set(d4, rows[k].f);
            for (int32_t l = 0; l < per_column; ++l) {
                const auto s = blend_lanes(hn::LoadU(d4, upper + 4 * c[l].i0), hn::LoadU(d4, upper + 4 * c[l].i1),
                                           hn::LoadU(d4, lower + 4 * c[l].i0), hn::LoadU(d4, lower + 4 * c[l].i1),
                                           hn::Set(d4, c[l].f), fy);
                sum = mean ? hn::Add(sum, s) : s;
            }
        }
        hn::StoreU(mean ? hn::Div(sum, hn::Set(d4, samples)) : sum, d4, out + 4 * i);
    }
#endif
    for (; i < count; ++i)
        grid_pixel<mean>(src, columns + static_cast<size_t>(i) * per_column, per_column, rows, per_row, samples,
                         out + 4 * i);
}

void mean_grid_row(const Image& src, const AxisSample* columns, int32_t per_column, const AxisSample* rows,
                   int32_t per_row, int32_t count, float samples, float* out)
{
    grid_row<true>(src, columns, per_column, rows, per_row, count, samples, out);
}

void single_grid_row(const Image& src, const AxisSample* columns, const AxisSample& row, int32_t count, float* out)
{
    grid_row<false>(src, columns, 1, &row, 1, count, 1.0f, out);
}

// mean_grid_row for a grid whose samples all fall on pixels (every weight 0),
// over values in 0..1. There each blend adds (q - p) x 0 = +0 to p, so a sample
// is its pixel p and the sums add the pixels themselves, in the same order.
void mean_pixels_row(const Image& src, const AxisSample* columns, int32_t per_column, const AxisSample* rows,
                     int32_t per_row, int32_t count, float samples, float* out)
{
    int32_t i = 0;
#if HWY_TARGET <= HWY_SSSE3
    const hn::Full128<float> d4;
    const auto divisor = hn::Set(d4, samples);
    // Four pixels at a time: their sums are four chains of additions that
    // run side by side.
    constexpr int32_t group = 4;
    for (; i + group <= count; i += group) {
        const AxisSample* c = columns + static_cast<size_t>(i) * per_column;
        hn::Vec<decltype(d4)> sums[group];
        for (auto& sum : sums) sum = hn::Zero(d4);
        for (int32_t k = 0; k < per_row; ++k) {
            const float* row = src.row(rows[k].i0);
            for (int32_t l = 0; l < per_column; ++l)
                for (int32_t g = 0; g < group; ++g)
                    sums[g] = hn::Add(sums[g], hn::LoadU(d4, row + 4 * c[g * per_column + l].i0));
        }
        for (int32_t g = 0; g < group; ++g) hn::StoreU(hn::Div(sums[g], divisor), d4, out + 4 * (i + g));
    }
#endif
    for (; i < count; ++i) {
        const AxisSample* c = columns + static_cast<size_t>(i) * per_column;
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < per_row; ++k)
            for (int32_t l = 0; l < per_column; ++l) {
                const float* p = src.pixel(c[l].i0, rows[k].i0);
                for (int ch = 0; ch < 4; ++ch) sum[ch] = sum[ch] + p[ch];
            }
        for (int ch = 0; ch < 4; ++ch) out[4 * i + ch] = sum[ch] / samples;
    }
}

// The separable form of mean_grid_row, for pictures read row by row, in the
// steps of blend_along_row and blend_between_rows: each source row is blended
// along at every column sample once and kept for all the output rows that read
// it. Entry e = q x nx + l of a blended row is column sample l of output pixels
// 2q and 2q + 1, a pixel each, so that one 256-bit vector holds what two
// neighbouring sums add.

void blend_along_row_kernel(const float* row, const int32_t* at, const float* weights, int32_t pairs, float* out)
{
    // The loop is bound by its loads: the weights come as whole vectors and
    // both offsets of a pair in one load.
    for (int32_t e = 0; e < pairs; ++e) {
        uint64_t offsets;
        std::memcpy(&offsets, at + 2 * e, sizeof offsets);
        int32_t o[2];
        std::memcpy(o, &offsets, sizeof o);
        const float* w = weights + 8 * e;
        float* dst = out + 8 * e;
#if HWY_TARGET <= HWY_AVX2
        // Each load reads a sample's left- and right-hand pixels, side by side.
        const PairTag d8;
        const auto a = hn::LoadU(d8, row + o[0]);
        const auto b = hn::LoadU(d8, row + o[1]);
        const auto left = hn::ConcatLowerLower(d8, b, a);
        const auto right = hn::ConcatUpperUpper(d8, b, a);
        hn::StoreU(hn::Add(left, hn::Mul(hn::Sub(right, left), hn::LoadU(d8, w))), d8, dst);
#else
        const hn::CappedTag<float, 4> d;
        constexpr int32_t lanes = static_cast<int32_t>(hn::MaxLanes(d));
        for (int32_t h = 0; h < 8; h += lanes) {
            const float* p = row + o[h / 4] + h % 4;
            const auto left = hn::LoadU(d, p);
            hn::StoreU(hn::Add(left, hn::Mul(hn::Sub(hn::LoadU(d, p + 4), left), hn::LoadU(d, w + h))), d, dst + h);
        }
#endif
    }
}

void blend_between_rows_kernel(const float* top, const float* bottom, float f, size_t floats, float* out)
{
    size_t i = 0;
    const hn::ScalableTag<float> d;
    const size_t lanes = hn::Lanes(d);
    const auto weight = hn::Set(d, f);
    for (; i + lanes <= floats; i += lanes) {
        const auto t = hn::LoadU(d, top + i);
        hn::StoreU(hn::Add(t, hn::Mul(hn::Sub(hn::LoadU(d, bottom + i), t), weight)), d, out + i);
    }
    for (; i < floats; ++i) out[i] = top[i] + (bottom[i] - top[i]) * f;
}

// Pairs q0..q0+n-1 of an output row from blended rows: see sum_blended_rows.
template <int32_t n>
HWY_INLINE void sum_blended_pairs(const float* const* tops, const float* const* bottoms, const float* fy,
                                  int32_t per_row, int32_t per_column, int32_t count, float samples, int32_t q0,
                                  float* out)
{
    const hn::CappedTag<float, 8> d;
    constexpr int32_t lanes = static_cast<int32_t>(hn::MaxLanes(d));
    constexpr int32_t parts = 8 / lanes; // vectors to a pair of pixels
    const size_t pair_floats = 8 * static_cast<size_t>(per_column);
    const size_t first = static_cast<size_t>(q0) * pair_floats;
    hn::Vec<decltype(d)> sums[n * parts];
    for (auto& sum : sums) sum = hn::Zero(d);
    for (int32_t k = 0; k < per_row; ++k) {
        const float* top = tops[k] + first;
        const float* bottom = bottoms[k] + first;
        const auto weight = hn::Set(d, fy[k]);
        for (int32_t l = 0; l < per_column; ++l)
            for (int32_t p = 0; p < n; ++p)
                for (int32_t h = 0; h < parts; ++h) {
                    const size_t at = static_cast<size_t>(p) * pair_floats + 8 * static_cast<size_t>(l) +
                                      static_cast<size_t>(h * lanes);
                    const auto t = hn::LoadU(d, top + at);
                    const auto b = hn::LoadU(d, bottom + at);
                    sums[p * parts + h] = hn::Add(sums[p * parts + h], hn::Add(t, hn::Mul(hn::Sub(b, t), weight)));
                }
    }
    const auto divisor = hn::Set(d, samples);
    for (int32_t p = 0; p < n; ++p) {
        // The second pixel of the last pair lies past an odd row's end.
        const int32_t valid = std::min(8, 4 * (count - 2 * (q0 + p)));
        float* dst = out + 8 * static_cast<size_t>(q0 + p);
        for (int32_t h = 0; h < parts; ++h) {
            const auto mean = hn::Div(sums[p * parts + h], divisor);
            if (h * lanes + lanes <= valid)
                hn::StoreU(mean, d, dst + h * lanes);
            else if (h * lanes < valid)
                StorePixels(d, mean, 1, dst + h * lanes);
        }
    }
}

// Output pixels 0..count-1 of a grid row from the blended rows of its row
// samples: sample k blends tops[k] and bottoms[k], the blends of its upper and
// lower rows, with weight fy[k]; the samples add up k by k and within each k
// column by column, as grid_pixel adds them. Four pairs at a time, so that
// their chains of additions run side by side.
void sum_blended_rows(const float* const* tops, const float* const* bottoms, const float* fy, int32_t per_row,
                      int32_t per_column, int32_t count, float samples, float* out)
{
    const int32_t pairs = (count + 1) / 2;
    int32_t q = 0;
    for (; q + 4 <= pairs; q += 4)
        sum_blended_pairs<4>(tops, bottoms, fy, per_row, per_column, count, samples, q, out);
    for (; q < pairs; ++q) sum_blended_pairs<1>(tops, bottoms, fy, per_row, per_column, count, samples, q, out);
}

// axis_samples_along, a vector of positions at a time, for sizes up to 2^24.
void axis_samples_along_kernel(float offset, int32_t size, int32_t count, AxisSample* out)
{
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    static_assert(sizeof(AxisSample) == 3 * sizeof(int32_t) && offsetof(AxisSample, f) == 2 * sizeof(int32_t));
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto last = hn::Set(df, static_cast<float>(size - 1));
    const auto last_index = hn::Set(di, size - 1);
    const auto lane_index = hn::Iota(di, 0); // once: Highway builds it through memory
    for (; x + lanes <= count; x += lanes) {
        const auto pos = hn::Add(hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, x))), hn::Set(df, offset));
        const auto at = axis_samples(df, pos, last);
        hn::StoreInterleaved3(at.i, hn::Min(hn::Add(at.i, hn::Set(di, 1)), last_index), hn::BitCast(di, at.f), di,
                              reinterpret_cast<int32_t*>(out + x));
    }
#endif
    for (; x < count; ++x) out[x] = axis_sample(static_cast<float>(x) + offset, size);
}

// sample_points, a vector of positions at a time. Offsets into the picture
// must fit an int32.
void sample_points_kernel(const Image& src, const float* xs, const float* ys, int32_t count, float* out)
{
    int32_t i0 = 0;
#if HWY_TARGET <= HWY_SSSE3
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    constexpr size_t most_lanes = HWY_MAX_BYTES / sizeof(float);
    HWY_ALIGN int32_t uppers[most_lanes], lowers[most_lanes];
    HWY_ALIGN float fxs[most_lanes], fys[most_lanes];
    const auto last_x = hn::Set(df, static_cast<float>(src.width - 1));
    const auto last_y = hn::Set(df, static_cast<float>(src.height - 1));
    const auto last_column = hn::Set(di, src.width - 1);
    const auto last_row = hn::Set(di, src.height - 1);
    const auto row_floats = hn::Set(di, 4 * src.width);
    const float* data = src.data.data();
    for (; i0 + lanes <= count; i0 += lanes) {
        const auto ax = axis_samples(df, hn::LoadU(df, xs + i0), last_x);
        const auto ay = axis_samples(df, hn::LoadU(df, ys + i0), last_y);
        // At the last column a sample takes that column twice, and a load of
        // the pixel and the next would run past the row: the plain form.
        if (!hn::AllFalse(di, hn::Eq(ax.i, last_column))) {
            for (int32_t j = i0; j < i0 + lanes; ++j) store_rgba(out + 4 * j, sample_bilinear(src, xs[j], ys[j]));
            continue;
        }
        const auto column = hn::ShiftLeft<2>(ax.i);
        const auto below = hn::Min(hn::Add(ay.i, hn::Set(di, 1)), last_row);
        hn::Store(hn::Add(hn::Mul(ay.i, row_floats), column), di, uppers);
        hn::Store(hn::Add(hn::Mul(below, row_floats), column), di, lowers);
        hn::Store(ax.f, df, fxs);
        hn::Store(ay.f, df, fys);
        float* dst = out + 4 * i0;
#if HWY_TARGET <= HWY_AVX2
        const PairTag d8;
        for (int32_t a = 0; a < lanes; a += 2) {
            const int32_t b = a + 1;
            hn::StoreU(blend_rows_pair(hn::LoadU(d8, data + uppers[a]), hn::LoadU(d8, data + lowers[a]),
                                       hn::LoadU(d8, data + uppers[b]), hn::LoadU(d8, data + lowers[b]),
                                       pair_weights(fxs[a], fxs[b]), pair_weights(fys[a], fys[b])),
                       d8, dst + 4 * a);
        }
#else
        const hn::Full128<float> d4;
        for (int32_t a = 0; a < lanes; ++a) {
            const float* upper = data + uppers[a];
            const float* lower = data + lowers[a];
            hn::StoreU(blend_lanes(hn::LoadU(d4, upper), hn::LoadU(d4, upper + 4), hn::LoadU(d4, lower),
                                   hn::LoadU(d4, lower + 4), hn::Set(d4, fxs[a]), hn::Set(d4, fys[a])),
                       d4, dst + 4 * a);
        }
#endif
    }
#endif
    for (; i0 < count; ++i0) store_rgba(out + 4 * i0, sample_bilinear(src, xs[i0], ys[i0]));
}

// The pixels a sample of each of the pixels of a vector blends, from a row of
// the picture where their columns run on one by one with the pixels: each
// one's own (`left`) and the one after (`right`).
template <class D>
struct SideBySide {
    hn::Vec<D> left, right;
};

// Reads SideBySide pixels along a row, vector after vector. Where a vector
// holds two pixels, each vector's right-hand pixels are the upper half of its
// own and the lower half of the next vector's, so that one load serves a
// vector rather than two. The row is read one vector ahead, so a run of
// pixels must go on for `ahead` pixels after the last vector read.
template <class D>
class RowReader {
public:
    RowReader(D d, const float* row) : d_(d), row_(row), next_(hn::LoadU(d, row)) {}

    static constexpr int32_t per_vector = static_cast<int32_t>(hn::MaxLanes(D())) / 4;
    static constexpr int32_t ahead = per_vector == 2 ? 1 : 0;

    // The pixels of the vector at pixel i, the next after the last one read.
    SideBySide<D> at(int32_t i)
    {
        const auto left = next_;
#if HWY_TARGET <= HWY_AVX2
        if constexpr (per_vector == 2) {
            next_ = hn::LoadU(d_, row_ + 4 * i + 8);
            return {left, hn::ConcatLowerUpper(d_, next_, left)};
        }
#endif
        next_ = hn::LoadU(d_, row_ + 4 * i + 4 * per_vector);
        return {left, hn::LoadU(d_, row_ + 4 * i + 4)};
    }

private:
    D d_;
    const float* row_;
    hn::Vec<D> next_;
};

// Adds the blends of `pixels` neighbouring samples whose columns run on one
// by one with the pixels, times w if weighted, to their sums: the pixels of
// each lie side by side from `upper` and `lower`, so plain loads read them.
// As many pixels as whole vectors of d hold; returns how many.
template <bool weighted, class D>
HWY_INLINE int32_t add_side_by_side(D d, const float* upper, const float* lower, float fx, float fy, float w,
                                    int32_t pixels, float* sums)
{
    constexpr int32_t per_vector = RowReader<D>::per_vector;
    const auto weight_x = hn::Set(d, fx);
    const auto weight_y = hn::Set(d, fy);
    const auto weight = hn::Set(d, w);
    const auto add = [&](float* sum, hn::Vec<D> sample) {
        if constexpr (weighted) sample = hn::Mul(weight, sample);
        hn::StoreU(hn::Add(hn::LoadU(d, sum), sample), d, sum);
    };
    int32_t i = 0;
    if (fy == 0.0f) {
        // A sample on a source row, as every sample of a level path is: its
        // blend with the row below at weight 0 can change at most the sign of
        // a zero (the picture's pixels differ by finite amounts), which no sum
        // starting at +0 can tell.
        const int32_t end = pixels - RowReader<D>::ahead;
        if (end < per_vector) return 0;
        RowReader<D> row(d, upper);
        for (; i + per_vector <= end; i += per_vector) {
            const SideBySide<D> p = row.at(i);
            add(sums + 4 * i, hn::Add(p.left, hn::Mul(hn::Sub(p.right, p.left), weight_x)));
        }
        return i;
    }
    // Two rows: their rearranging would outweigh the loads it saves.
    for (; i + per_vector <= pixels; i += per_vector)
        add(sums + 4 * i, blend_lanes(hn::LoadU(d, upper + 4 * i), hn::LoadU(d, upper + 4 * i + 4),
                                      hn::LoadU(d, lower + 4 * i), hn::LoadU(d, lower + 4 * i + 4), weight_x,
                                      weight_y));
    return i;
}

// The samples of a path for `Rows` neighbouring output rows whose sources are
// Rows + 1 neighbouring source rows (row j reading source rows j and j + 1 at
// vertical weight fys[j], none of them 0): each source row's horizontal blend
// is made once and serves the two output rows that read it. Adds the samples
// of `pixels` pixels whose columns run on one by one, times w if weighted, to
// sums[j]; as many pixels as whole vectors of d hold, and returns how many.
template <int32_t Rows, bool weighted, class D>
HWY_INLINE int32_t add_rows_side_by_side(D d, const float* const* source, const float* fys, float fx, float w,
                                         int32_t pixels, float* const* sums)
{
    constexpr int32_t per_vector = static_cast<int32_t>(hn::MaxLanes(D())) / 4;
    const auto weight_x = hn::Set(d, fx);
    const auto weight = hn::Set(d, w);
    hn::Vec<D> weight_y[Rows];
    for (int32_t j = 0; j < Rows; ++j) weight_y[j] = hn::Set(d, fys[j]);
    const auto add_all = [&](auto on_columns) {
        // The horizontal blend of source row j at the vector at pixel i, in
        // blend_bilinear's order. On the columns themselves (weight 0, as on
        // a vertical path) it is the left pixel: the blend could change at
        // most the sign of a zero, which no sum starting at +0 can tell (see
        // add_side_by_side).
        const auto across = [&](int32_t j, int32_t i) {
            const auto left = hn::LoadU(d, source[j] + 4 * i);
            if constexpr (decltype(on_columns)::value) return left;
            const auto right = hn::LoadU(d, source[j] + 4 * i + 4);
            return hn::Add(left, hn::Mul(hn::Sub(right, left), weight_x));
        };
        int32_t i = 0;
        for (; i + per_vector <= pixels; i += per_vector) {
            auto top = across(0, i);
#pragma GCC unroll 4
            for (int32_t j = 0; j < Rows; ++j) {
                const auto bottom = across(j + 1, i);
                auto sample = hn::Add(top, hn::Mul(hn::Sub(bottom, top), weight_y[j]));
                if constexpr (weighted) sample = hn::Mul(weight, sample);
                hn::StoreU(hn::Add(hn::LoadU(d, sums[j] + 4 * i), sample), d, sums[j] + 4 * i);
                top = bottom;
            }
        }
        return i;
    };
    return fx == 0.0f ? add_all(std::true_type()) : add_all(std::false_type());
}

// Pixels x0..x1-1 of `rows` rows y0 onwards of sample_path_sums (at most
// path_rows_most), sample by sample: a sample's row and vertical weight are
// the same for every pixel of a row, and its columns were found once for all
// rows, in runs that nearly always move on one by one with the pixels. Each
// sample is added across the whole run of pixels, their sums kept in `out`
// (row after row), so every pixel still adds its samples in order. Where the
// rows' samples read neighbouring source rows, as they do away from the top
// and bottom, the rows are taken together.
template <bool weighted, bool mean>
void path_sums_rows(const Image& src, const PathColumns& columns, const float* offset_y, const float* weight,
                    int32_t y0, int32_t rows, int32_t x0, int32_t x1, float* out)
{
    const size_t row_floats = 4 * static_cast<size_t>(x1 - x0);
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    for (int32_t j = 0; j < rows; ++j)
        path_sums_plain(src, columns, offset_y, weighted ? weight : nullptr, mean, y0 + j, x0, x1,
                        out + static_cast<size_t>(j) * row_floats);
#else
    // Two pixels to a vector where the target has 256-bit vectors, then one.
    const hn::CappedTag<float, 8> d;
    const hn::Full128<float> d4;
    constexpr int32_t per_vector = static_cast<int32_t>(hn::MaxLanes(d)) / 4;
    std::fill(out, out + static_cast<size_t>(rows) * row_floats, 0.0f);
    for (int32_t k = 0; k < columns.count; ++k) {
        AxisSample row[path_rows_most];
        float fys[path_rows_most];
        // Whether the rows read neighbouring source rows between them (a level
        // path reads one row each, and takes the road for it below).
        bool together = rows == path_rows_most;
        for (int32_t j = 0; j < rows; ++j) {
            row[j] = axis_sample(offset_y[k] + static_cast<float>(y0 + j), src.height);
            fys[j] = row[j].f;
            together = together && row[j].i0 == row[0].i0 + j && fys[j] != 0.0f;
        }
        const float w = weighted ? weight[k] : 1.0f;
        for (int32_t r = columns.first[k]; r < columns.first[k + 1]; ++r) {
            const PathColumns::Run& run = columns.runs[static_cast<size_t>(r)];
            const int32_t a = std::max(run.x0, x0), b = std::min(run.x1, x1);
            if (a >= b) continue;
            const int32_t pixels = b - a;
            const size_t at = 4 * static_cast<size_t>(a - x0);
            if (!run.moves) {
                // One sample for the whole run.
                for (int32_t j = 0; j < rows; ++j) {
                    float* sums = out + static_cast<size_t>(j) * row_floats + at;
                    const Rgba s = blend_bilinear(src, run.at, row[j]);
                    HWY_ALIGN float sample[4 * per_vector];
                    for (int32_t i = 0; i < per_vector; ++i) {
                        store_rgba(sample + 4 * i, s);
                        if constexpr (weighted)
                            for (int c = 0; c < 4; ++c) sample[4 * i + c] = w * sample[4 * i + c];
                    }
                    const auto v = hn::Load(d, sample);
                    int32_t i = 0;
                    for (; i + per_vector <= pixels; i += per_vector)
                        hn::StoreU(hn::Add(hn::LoadU(d, sums + 4 * i), v), d, sums + 4 * i);
                    for (; i < pixels; ++i)
                        hn::StoreU(hn::Add(hn::LoadU(d4, sums + 4 * i), hn::Load(d4, sample)), d4, sums + 4 * i);
                }
                continue;
            }
            const size_t from = 4 * static_cast<size_t>(run.at.i0 + (a - run.x0));
            if (together) {
                // Source rows row[0].i0 .. + rows - 1, and the one below the last.
                const float* source[path_rows_most + 1];
                float* sums[path_rows_most];
                for (int32_t j = 0; j < rows; ++j) {
                    source[j] = src.row(row[j].i0) + from;
                    sums[j] = out + static_cast<size_t>(j) * row_floats + at;
                }
                source[rows] = src.row(row[rows - 1].i1) + from;
                constexpr int32_t all = path_rows_most;
                int32_t i = add_rows_side_by_side<all, weighted>(d, source, fys, run.at.f, w, pixels, sums);
                if (i < pixels) {
                    for (int32_t j = 0; j <= rows; ++j) source[j] += 4 * i;
                    for (int32_t j = 0; j < rows; ++j) sums[j] += 4 * i;
                    add_rows_side_by_side<all, weighted>(d4, source, fys, run.at.f, w, pixels - i, sums);
                }
                continue;
            }
            for (int32_t j = 0; j < rows; ++j) {
                float* sums = out + static_cast<size_t>(j) * row_floats + at;
                const float* upper = src.row(row[j].i0) + from;
                const float* lower = src.row(row[j].i1) + from;
                int32_t i = add_side_by_side<weighted>(d, upper, lower, run.at.f, row[j].f, w, pixels, sums);
                if (i < pixels)
                    add_side_by_side<weighted>(d4, upper + 4 * i, lower + 4 * i, run.at.f, row[j].f, w, pixels - i,
                                               sums + 4 * i);
            }
        }
    }
    if constexpr (mean) {
        const float n = static_cast<float>(columns.count);
        const int32_t pixels = rows * (x1 - x0);
        int32_t i = 0;
        for (; i + per_vector <= pixels; i += per_vector)
            hn::StoreU(hn::Div(hn::LoadU(d, out + 4 * i), hn::Set(d, n)), d, out + 4 * i);
        for (; i < pixels; ++i) hn::StoreU(hn::Div(hn::LoadU(d4, out + 4 * i), hn::Set(d4, n)), d4, out + 4 * i);
    }
#endif
}

void path_sums(const Image& src, const PathColumns& columns, const float* offset_y, const float* weight, bool mean,
               int32_t y0, int32_t rows, int32_t x0, int32_t x1, float* sums)
{
    if (mean)
        path_sums_rows<false, true>(src, columns, offset_y, nullptr, y0, rows, x0, x1, sums);
    else if (weight != nullptr)
        path_sums_rows<true, false>(src, columns, offset_y, weight, y0, rows, x0, x1, sums);
    else
        path_sums_rows<false, false>(src, columns, offset_y, nullptr, y0, rows, x0, x1, sums);
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {

namespace {
HWY_EXPORT(mean_grid_row);
HWY_EXPORT(mean_pixels_row);
HWY_EXPORT(single_grid_row);
HWY_EXPORT(sample_points_kernel);
HWY_EXPORT(axis_samples_along_kernel);
HWY_EXPORT(path_sums);
} // namespace

void sample_points(const Image& src, const float* xs, const float* ys, int32_t count, float* out)
{
    // The vector kernel addresses pixels with 32-bit offsets and needs sizes
    // whose last index is exact as a float.
    if (int64_t{src.width} * src.height * 4 <= INT32_MAX && src.width <= (1 << 24) && src.height <= (1 << 24)) {
        HWY_DYNAMIC_DISPATCH(sample_points_kernel)(src, xs, ys, count, out);
        return;
    }
    for (int32_t i = 0; i < count; ++i) store_rgba(out + 4 * i, sample_bilinear(src, xs[i], ys[i]));
}

void axis_samples_along(float offset, int32_t size, int32_t count, AxisSample* out)
{
    // The vector kernel needs sizes whose last index is exact as a float.
    if (size <= (1 << 24)) {
        HWY_DYNAMIC_DISPATCH(axis_samples_along_kernel)(offset, size, count, out);
        return;
    }
    for (int32_t x = 0; x < count; ++x) out[x] = axis_sample(static_cast<float>(x) + offset, size);
}

void sample_row(const Image& src, const AxisSample* columns, int32_t count, const AxisSample& row, float* out)
{
    HWY_DYNAMIC_DISPATCH(single_grid_row)(src, columns, row, count, out);
}

void sample_path_sums(const Image& src, const PathColumns& columns, const float* offset_y, const float* weight,
                      int32_t y0, int32_t rows, int32_t x0, int32_t x1, float* sums)
{
    HWY_DYNAMIC_DISPATCH(path_sums)(src, columns, offset_y, weight, false, y0, rows, x0, x1, sums);
}

void sample_path_means(const Image& src, const PathColumns& columns, const float* offset_y, int32_t y0, int32_t rows,
                       int32_t x0, int32_t x1, float* means)
{
    HWY_DYNAMIC_DISPATCH(path_sums)(src, columns, offset_y, nullptr, true, y0, rows, x0, x1, means);
}

namespace {

// The sample grid of a resize_area from src_w x src_h to out_w x out_h.
struct AreaGrid {
    int32_t out_w, out_h, nx, ny;
    std::vector<AxisSample> xs, ys;
    float samples;
    bool on_pixels; // every sample falls on a pixel, as where the size divides exactly
};

AreaGrid area_grid(int32_t src_w, int32_t src_h, int32_t w, int32_t h)
{
    AreaGrid g;
    g.out_w = w > 1 ? w : 1;
    g.out_h = h > 1 ? h : 1;
    const float sx = static_cast<float>(src_w) / static_cast<float>(g.out_w);
    const float sy = static_cast<float>(src_h) / static_cast<float>(g.out_h);
    g.nx = samples_per_axis(sx);
    g.ny = samples_per_axis(sy);
    g.xs = sample_grid(g.out_w, g.nx, sx, src_w);
    g.ys = sample_grid(g.out_h, g.ny, sy, src_h);
    g.samples = static_cast<float>(int64_t{g.nx} * int64_t{g.ny});
    const auto on_pixels = [](const std::vector<AxisSample>& axis) {
        return std::all_of(axis.begin(), axis.end(), [](const AxisSample& a) { return a.f == 0.0f; });
    };
    g.on_pixels = on_pixels(g.xs) && on_pixels(g.ys);
    return g;
}

} // namespace

Image resize_area(const Image& src, int32_t w, int32_t h)
{
    const AreaGrid g = area_grid(src.width, src.height, w, h);
    Image out = Image::uninitialised(g.out_w, g.out_h);
    parallel_for(g.out_h, [&](int32_t j) {
        HWY_DYNAMIC_DISPATCH(mean_grid_row)(src, g.xs.data(), g.nx, g.ys.data() + static_cast<size_t>(j) * g.ny, g.ny,
                                            g.out_w, g.samples, out.row(j));
    });
    return out;
}

PictureRows rows_of(const Image& image)
{
    return {image.width, image.height,
            [](const void* context, int32_t y0, int32_t y1, float* out) {
                const Image& i = *static_cast<const Image*>(context);
                std::copy(i.row(y0), i.row(y0) + static_cast<size_t>(y1 - y0) * 4u * static_cast<size_t>(i.width),
                          out);
            },
            &image};
}

Image resize_area(const PictureRows& src, int32_t w, int32_t h)
{
    return resize_area(src, w, h, [](float*, int32_t) {});
}

namespace {
HWY_EXPORT(blend_along_row_kernel);
HWY_EXPORT(blend_between_rows_kernel);
HWY_EXPORT(sum_blended_rows);
} // namespace

ColumnPairs column_pairs(const AxisSample* columns, int32_t count)
{
    ColumnPairs c;
    c.pairs = (count + 1) / 2;
    c.at.reserve(2 * static_cast<size_t>(c.pairs));
    c.weights.reserve(8 * static_cast<size_t>(c.pairs));
    for (int32_t p = 0; p < c.pairs; ++p) {
        const AxisSample& a = columns[2 * p];
        const AxisSample& b = columns[std::min(2 * p + 1, count - 1)];
        c.at.insert(c.at.end(), {4 * a.i0, 4 * b.i0});
        c.weights.insert(c.weights.end(), {a.f, a.f, a.f, a.f, b.f, b.f, b.f, b.f});
    }
    return c;
}

void blend_along_row(const float* row, const ColumnPairs& columns, float* out)
{
    HWY_DYNAMIC_DISPATCH(blend_along_row_kernel)(row, columns.at.data(), columns.weights.data(), columns.pairs, out);
}

void blend_between_rows(const float* top, const float* bottom, float f, size_t floats, float* out)
{
    HWY_DYNAMIC_DISPATCH(blend_between_rows_kernel)(top, bottom, f, floats, out);
}

namespace {

// The column samples of an area grid in the pairs of the separable form:
// column sample l of output pixels 2q and 2q + 1 make pair q x nx + l.
ColumnPairs entry_columns(const AreaGrid& g)
{
    std::vector<AxisSample> order;
    order.reserve(2 * static_cast<size_t>(g.out_w + 1) * static_cast<size_t>(g.nx));
    for (int32_t q = 0; 2 * q < g.out_w; ++q)
        for (int32_t l = 0; l < g.nx; ++l) {
            order.push_back(g.xs[static_cast<size_t>(2 * q) * g.nx + l]);
            order.push_back(g.xs[static_cast<size_t>(std::min(2 * q + 1, g.out_w - 1)) * g.nx + l]);
        }
    return column_pairs(order.data(), static_cast<int32_t>(order.size()));
}

// The rows output row j reads: from its samples' first upper row to their
// last lower one.
std::pair<int32_t, int32_t> band_of(const AreaGrid& g, int32_t j)
{
    const AxisSample* rows = g.ys.data() + static_cast<size_t>(j) * g.ny;
    int32_t first = rows[0].i0, last = rows[0].i1;
    for (int32_t k = 1; k < g.ny; ++k) {
        first = std::min(first, rows[k].i0);
        last = std::max(last, rows[k].i1);
    }
    return {first, last + 1};
}

// A reduction by a whole factor of a picture in 0..1: every sample is a
// pixel, and each output row adds up the pixels of the band of rows it covers.
void mean_pixels_rows(const PictureRows& src, const AreaGrid& g, int32_t most_rows, Image& out,
                      const std::function<void(float* row, int32_t width)>& then)
{
    struct Band {
        Image rows;
        std::vector<AxisSample> samples; // the output row's row samples, counted from the band's first row
    };
    parallel_for(
        g.out_h,
        [&] { return Band{Image::uninitialised(src.width, most_rows), std::vector<AxisSample>(static_cast<size_t>(g.ny))}; },
        [&](int32_t j, Band& band) {
            const auto [y0, y1] = band_of(g, j);
            src.read(src.context, y0, y1, band.rows.data.data());
            const AxisSample* rows = g.ys.data() + static_cast<size_t>(j) * g.ny;
            for (int32_t k = 0; k < g.ny; ++k)
                band.samples[static_cast<size_t>(k)] = {rows[k].i0 - y0, rows[k].i1 - y0, rows[k].f};
            HWY_DYNAMIC_DISPATCH(mean_pixels_row)(band.rows, g.xs.data(), g.nx, band.samples.data(), g.ny, g.out_w,
                                                  g.samples, out.row(j));
            then(out.row(j), g.out_w);
        });
}

// Any other grid, in the separable form: each thread keeps the blended rows
// of the last most_rows source rows it read, row y in slot y % most_rows (no
// two rows of one output row's band share a slot), so that the rows that
// neighbouring output rows share are read and blended once.
void blended_rows(const PictureRows& src, const AreaGrid& g, int32_t most_rows, Image& out,
                  const std::function<void(float* row, int32_t width)>& then)
{
    const ColumnPairs columns = entry_columns(g);
    const size_t slot_floats = 8 * static_cast<size_t>(columns.pairs);
    struct Blends {
        FloatBuffer source; // one source row, as blend_along_row reads it
        FloatBuffer slots;
        std::vector<int32_t> held; // the source row in each slot, -1 for none
        std::vector<const float*> tops, bottoms;
        std::vector<float> fy;
    };
    const auto ny = static_cast<size_t>(g.ny);
    parallel_for(
        g.out_h,
        [&] {
            return Blends{FloatBuffer(4 * static_cast<size_t>(src.width) + 4, false),
                          FloatBuffer(slot_floats * static_cast<size_t>(most_rows), false),
                          std::vector<int32_t>(static_cast<size_t>(most_rows), -1),
                          std::vector<const float*>(ny), std::vector<const float*>(ny), std::vector<float>(ny)};
        },
        [&](int32_t j, Blends& b) {
            const auto blended = [&](int32_t y) -> const float* {
                const auto slot = static_cast<size_t>(y % most_rows);
                float* row = b.slots.data() + slot * slot_floats;
                if (b.held[slot] != y) {
                    src.read(src.context, y, y + 1, b.source.data());
                    pad_row(b.source.data(), src.width);
                    blend_along_row(b.source.data(), columns, row);
                    b.held[slot] = y;
                }
                return row;
            };
            const AxisSample* rows = g.ys.data() + static_cast<size_t>(j) * ny;
            for (size_t k = 0; k < ny; ++k) {
                b.tops[k] = blended(rows[k].i0);
                b.bottoms[k] = blended(rows[k].i1);
                b.fy[k] = rows[k].f;
            }
            HWY_DYNAMIC_DISPATCH(sum_blended_rows)(b.tops.data(), b.bottoms.data(), b.fy.data(), g.ny, g.nx,
                                                   g.out_w, g.samples, out.row(j));
            then(out.row(j), g.out_w);
        });
}

} // namespace

Image resize_area(const PictureRows& src, int32_t w, int32_t h,
                  const std::function<void(float* row, int32_t width)>& then)
{
    const AreaGrid g = area_grid(src.width, src.height, w, h);
    int32_t most_rows = 1;
    for (int32_t j = 0; j < g.out_h; ++j) {
        const auto [y0, y1] = band_of(g, j);
        most_rows = std::max(most_rows, y1 - y0);
    }
    Image out = Image::uninitialised(g.out_w, g.out_h);
    if (src.unit_range && g.on_pixels)
        mean_pixels_rows(src, g, most_rows, out, then);
    else
        blended_rows(src, g, most_rows, out, then);
    return out;
}

} // namespace brimbox
#endif // HWY_ONCE
