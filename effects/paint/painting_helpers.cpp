// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace is guarded to
// appear once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/painting_helpers.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

#ifndef BRIMBOX_PAINTING_HELPERS_SHARED
#define BRIMBOX_PAINTING_HELPERS_SHARED

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "effects/paint/painting_helpers.h"
#include "toolkit/colour.h"

namespace brimbox {

namespace {

// v clamped into 0..1 (NaN as 0), then trunc(v x 255 + 0.5) in single precision.
inline uint32_t quantise(float v) { return static_cast<uint32_t>(clamp01(v) * 255.0f + 0.5f); }

// What one quadrant adds to a pixel's weighted mean, from the quadrant's sums
// of quantised luma, luma squared and colour over its n pixels: each mean
// colour divided by k, and the weight 1 / k, where k is the fourth power of
// the luma variance (kept away from zero).
struct QuadrantShare {
    float red, green, blue, weight;
};

inline QuadrantShare quadrant_share(double luma, double luma_squared, double red, double green, double blue,
                                    double n)
{
    const double m = luma / n;
    const double m2 = luma_squared / n;
    const float v = static_cast<float>((m2 - m * m) * (1.0 / 65025.0)) + 0.00001f;
    const float k = (v * v) * (v * v);
    auto mean = [&](double sum) { return static_cast<float>((sum / n) * (1.0 / 255.0)); };
    return {mean(red) / k, mean(green) / k, mean(blue) / k, 1.0f / k};
}

// A pixel's colour from its four quadrant shares, added in quadrant order
// (top left, top right, bottom left, bottom right) and limited to its alpha:
// red, green and blue into rgb.
inline void blend_quadrants(const QuadrantShare (&q)[4], float alpha, float* rgb)
{
    float acc_r = 0.0f, acc_g = 0.0f, acc_b = 0.0f, acc_w = 0.0f;
    for (const QuadrantShare& s : q) {
        acc_r = acc_r + s.red;
        acc_g = acc_g + s.green;
        acc_b = acc_b + s.blue;
        acc_w = acc_w + s.weight;
    }
    rgb[0] = std::min(acc_r / acc_w, alpha);
    rgb[1] = std::min(acc_g / acc_w, alpha);
    rgb[2] = std::min(acc_b / acc_w, alpha);
}

// The summed quantities of the fast form, in the order quadrant_share takes them.
enum Quantity { SumLuma, SumLumaSquared, SumRed, SumGreen, SumBlue, QuantityCount };

// One row of quadrant shares, as planes of red, green, blue and weight.
struct ShareRow {
    float* red;
    float* green;
    float* blue;
    float* weight;
};

// Anchors from..to-1 of a row, whose rectangles all hold the same number of
// pixels, a power of two: 1 / reciprocal. Empty when there are none.
struct ExactSpan {
    size_t from = 0, to = 0;
    double reciprocal = 0.0;
};

// A row of quantised bytes, one plane each.
struct QuantisedRow {
    uint8_t* red;
    uint8_t* green;
    uint8_t* blue;
    uint8_t* luma;
};

} // namespace

} // namespace brimbox

#endif // BRIMBOX_PAINTING_HELPERS_SHARED

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {

// Each lane does what the scalar helpers above do for one pixel, operation for
// operation (IEEE +, -, x, / only), so every instruction set gives the same bits.

// Stores the quantised red, green, blue and luma of a vector of pixels at
// position x of a row of planes.
template <class D>
HWY_INLINE void StoreQuantised(D df, hn::Vec<D> r, hn::Vec<D> g, hn::Vec<D> b, const QuantisedRow& out, size_t x)
{
    const hn::Rebind<uint8_t, D> du8;
    auto q = [&](hn::Vec<D> v) {
        const auto scaled = hn::Add(hn::Mul(Clamp01(df, v), hn::Set(df, 255.0f)), hn::Set(df, 0.5f));
        return hn::DemoteTo(du8, truncate_in_range(scaled));
    };
    hn::StoreU(q(r), du8, out.red + x);
    hn::StoreU(q(g), du8, out.green + x);
    hn::StoreU(q(b), du8, out.blue + x);
    hn::StoreU(q(Luma(df, r, g, b)), du8, out.luma + x);
}

// The same for one pixel.
HWY_INLINE void StoreQuantised(const float* p, const QuantisedRow& out, size_t x)
{
    out.red[x] = static_cast<uint8_t>(quantise(p[0]));
    out.green[x] = static_cast<uint8_t>(quantise(p[1]));
    out.blue[x] = static_cast<uint8_t>(quantise(p[2]));
    out.luma[x] = static_cast<uint8_t>(quantise(luma(p[0], p[1], p[2])));
}

// Quantised red, green, blue and luma of `count` pixels.
void QuantisePixels(const float* px, size_t count, QuantisedRow out)
{
    const hn::ScalableTag<float> df;
    size_t x = ReadWholeVectors(df, px, count,
                                [&](size_t at, auto r, auto g, auto b, auto) { StoreQuantised(df, r, g, b, out, at); });
    for (; x < count; ++x) StoreQuantised(px + 4 * x, out, x);
}

// Moves the column sums down one row: adds the quantities of row `entering`
// and takes away those of row `leaving` (either may be absent): the luma, its
// square and the colours, whole numbers that fit 32 bits.
void SlideColumns(const QuantisedRow* entering, const QuantisedRow* leaving, size_t count,
                  int32_t* const (&sums)[QuantityCount])
{
    const hn::ScalableTag<int32_t> di;
    const hn::Rebind<uint8_t, decltype(di)> du8;
    const size_t n = hn::Lanes(di);
    const auto zero = hn::Zero(di);
    // The quantities of one row at x, in Quantity order; zero for an absent row.
    auto quantities = [&](const QuantisedRow* row, size_t x, hn::Vec<decltype(di)> (&v)[QuantityCount]) {
        if (row == nullptr) {
            for (auto& q : v) q = zero;
            return;
        }
        v[SumLuma] = hn::PromoteTo(di, hn::LoadU(du8, row->luma + x));
        v[SumLumaSquared] = hn::Mul(v[SumLuma], v[SumLuma]);
        v[SumRed] = hn::PromoteTo(di, hn::LoadU(du8, row->red + x));
        v[SumGreen] = hn::PromoteTo(di, hn::LoadU(du8, row->green + x));
        v[SumBlue] = hn::PromoteTo(di, hn::LoadU(du8, row->blue + x));
    };
    size_t x = 0;
    for (; x + n <= count; x += n) {
        hn::Vec<decltype(di)> in[QuantityCount], out[QuantityCount];
        quantities(entering, x, in);
        quantities(leaving, x, out);
        for (int q = 0; q < QuantityCount; ++q)
            hn::StoreU(hn::Add(hn::LoadU(di, sums[q] + x), hn::Sub(in[q], out[q])), di, sums[q] + x);
    }
    for (; x < count; ++x) {
        auto quantity = [&](const QuantisedRow* row, int q) {
            if (row == nullptr) return 0;
            const int32_t l = row->luma[x];
            const uint8_t* colour[] = {row->red, row->green, row->blue};
            return q == SumLuma ? l : q == SumLumaSquared ? l * l : int32_t{colour[q - SumRed][x]};
        };
        for (int q = 0; q < QuantityCount; ++q) sums[q][x] += quantity(entering, q) - quantity(leaving, q);
    }
}

// out[i] = in[i] + in[i + step] for i < count, whole vectors.
void AddShifted(const int32_t* in, size_t step, int32_t* out, size_t count)
{
    const hn::ScalableTag<int32_t> di;
    for (size_t i = 0; i < count; i += hn::Lanes(di))
        hn::StoreU(hn::Add(hn::LoadU(di, in + i), hn::LoadU(di, in + i + step)), di, out + i);
}

// Shares of `count` anchors from their rectangle sums and pixel counts
// (across[i] x down). Whole vectors are worked out, so the arrays must hold
// `count` rounded up to a multiple of the vector length. Where the count is
// the same power of two for anchors `exact.from` to `exact.to` (the full
// rectangles of radii such as 3 and 7), their sums are multiplied by its
// reciprocal instead of divided: dividing by a power of two is exact, so both
// give the same bits.
void AnchorShares(const int32_t* const (&sums)[QuantityCount], const double* across, double down, size_t count,
                  const ExactSpan& exact, ShareRow out)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const hn::Rebind<int32_t, decltype(dd)> di;
    const size_t n = hn::Lanes(dd);
    auto shares = [&](size_t i, auto per_pixel) {
        auto sum = [&](int q) { return hn::PromoteTo(dd, hn::LoadU(di, sums[q] + i)); };
        const auto m = per_pixel(sum(SumLuma));
        const auto m2 = per_pixel(sum(SumLumaSquared));
        const auto variance = hn::Mul(hn::Sub(m2, hn::Mul(m, m)), hn::Set(dd, 1.0 / 65025.0));
        const auto v = hn::Add(hn::DemoteTo(df, variance), hn::Set(df, 0.00001f));
        const auto k = hn::Mul(hn::Mul(v, v), hn::Mul(v, v));
        auto mean = [&](int q) { return hn::DemoteTo(df, hn::Mul(per_pixel(sum(q)), hn::Set(dd, 1.0 / 255.0))); };
        hn::StoreU(hn::Div(mean(SumRed), k), df, out.red + i);
        hn::StoreU(hn::Div(mean(SumGreen), k), df, out.green + i);
        hn::StoreU(hn::Div(mean(SumBlue), k), df, out.blue + i);
        hn::StoreU(hn::Div(hn::Set(df, 1.0f), k), df, out.weight + i);
    };
    const auto reciprocal = hn::Set(dd, exact.reciprocal);
    for (size_t i = 0; i < count; i += n) {
        if (i >= exact.from && i + n <= exact.to) {
            shares(i, [&](auto sum) { return hn::Mul(sum, reciprocal); });
        } else {
            const auto pixels = hn::Mul(hn::LoadU(dd, across + i), hn::Set(dd, down));
            shares(i, [&](auto sum) { return hn::Div(sum, pixels); });
        }
    }
}

// Pixels 0..count-1 of a row from the shares of their four quadrants: anchor
// rows `top` and `bottom`, at the pixel's column and `reach` columns on. With
// `quantised`, the smoothed pixels are also quantised into it, for a next
// smoothing; without `write_pixels` only there, and px keeps its colours.
void BlendRow(float* px, size_t count, const ShareRow& top, const ShareRow& bottom, size_t reach,
              const QuantisedRow* quantised, bool write_pixels)
{
    const hn::ScalableTag<float> df;
    const size_t n = hn::Lanes(df);
    size_t x = 0;
    for (; x + n <= count; x += n) {
        auto accumulate = [&](const float* t, const float* b) {
            auto acc = hn::Add(hn::Zero(df), hn::LoadU(df, t + x));
            acc = hn::Add(acc, hn::LoadU(df, t + x + reach));
            acc = hn::Add(acc, hn::LoadU(df, b + x));
            return hn::Add(acc, hn::LoadU(df, b + x + reach));
        };
        const auto acc_w = accumulate(top.weight, bottom.weight);
        hn::Vec<decltype(df)> r, g, b, a;
        hn::LoadInterleaved4(df, px + 4 * x, r, g, b, a);
        auto limited = [&](hn::Vec<decltype(df)> acc) {
            const auto c = hn::Div(acc, acc_w);
            return hn::IfThenElse(hn::Lt(a, c), a, c); // std::min(c, a)
        };
        r = limited(accumulate(top.red, bottom.red));
        g = limited(accumulate(top.green, bottom.green));
        b = limited(accumulate(top.blue, bottom.blue));
        if (write_pixels) hn::StoreInterleaved4(r, g, b, a, df, px + 4 * x);
        if (quantised != nullptr) StoreQuantised(df, r, g, b, *quantised, x);
    }
    for (; x < count; ++x) {
        auto share = [&](const ShareRow& s, size_t i) {
            return QuadrantShare{s.red[i], s.green[i], s.blue[i], s.weight[i]};
        };
        const QuadrantShare q[4] = {share(top, x), share(top, x + reach), share(bottom, x),
                                    share(bottom, x + reach)};
        float smoothed[3];
        float* rgb = write_pixels ? px + 4 * x : smoothed;
        blend_quadrants(q, px[4 * x + 3], rgb);
        if (quantised != nullptr) StoreQuantised(rgb, *quantised, x);
    }
}

// The luma of each pixel of a row, as the edge detector reads it: of the
// premultiplied channels as they are.
void LumaRow(const float* px, size_t count, float* out)
{
    const hn::ScalableTag<float> df;
    size_t x = ReadWholeVectors(df, px, count,
                                [&](size_t at, auto r, auto g, auto b, auto) { hn::StoreU(Luma(df, r, g, b), df, out + at); });
    for (; x < count; ++x) out[x] = luma(px[4 * x], px[4 * x + 1], px[4 * x + 2]);
}

// The Sobel magnitude along a row from the luma of the rows above, at and
// below it (each `count` long; the edge pixels repeat outwards).
void SobelRow(const float* up, const float* mid, const float* down, size_t count, float* out)
{
    auto at = [&](size_t x) {
        const size_t l = x > 0 ? x - 1 : 0;
        const size_t r = x + 1 < count ? x + 1 : count - 1;
        const float gx = ((up[r] + 2.0f * mid[r]) + down[r]) - ((up[l] + 2.0f * mid[l]) + down[l]);
        const float gy = ((down[l] + 2.0f * down[x]) + down[r]) - ((up[l] + 2.0f * up[x]) + up[r]);
        out[x] = std::sqrt(gx * gx + gy * gy);
    };
    const hn::ScalableTag<float> df;
    const size_t n = hn::Lanes(df);
    const auto two = hn::Set(df, 2.0f);
    size_t x = 0;
    if (count > 0) at(x++);
    // Whole vectors while the right neighbour of every lane is inside the row.
    for (; x + n < count; x += n) {
        auto load = [&](const float* row, size_t i) { return hn::LoadU(df, row + i); };
        const auto gx = hn::Sub(hn::Add(hn::Add(load(up, x + 1), hn::Mul(two, load(mid, x + 1))), load(down, x + 1)),
                                hn::Add(hn::Add(load(up, x - 1), hn::Mul(two, load(mid, x - 1))), load(down, x - 1)));
        const auto gy = hn::Sub(hn::Add(hn::Add(load(down, x - 1), hn::Mul(two, load(down, x))), load(down, x + 1)),
                                hn::Add(hn::Add(load(up, x - 1), hn::Mul(two, load(up, x))), load(up, x + 1)));
        hn::StoreU(hn::Sqrt(hn::Add(hn::Mul(gx, gx), hn::Mul(gy, gy))), df, out + x);
    }
    for (; x < count; ++x) at(x);
}

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace brimbox {

HWY_EXPORT(QuantisePixels);
HWY_EXPORT(SlideColumns);
HWY_EXPORT(AddShifted);
HWY_EXPORT(AnchorShares);
HWY_EXPORT(BlendRow);
HWY_EXPORT(LumaRow);
HWY_EXPORT(SobelRow);

template <class Sum>
IntegralTables<Sum> build_integral_tables(const Image& image)
{
    IntegralTables<Sum> t;
    t.width = image.width;
    t.height = image.height;
    const size_t stride = static_cast<size_t>(image.width) + 1u;
    const size_t cells = stride * (static_cast<size_t>(image.height) + 1u);
    t.red = Buffer<Sum>(cells, false);
    t.green = Buffer<Sum>(cells, false);
    t.blue = Buffer<Sum>(cells, false);
    t.luma = Buffer<Sum>(cells, false);
    t.luma_squared = Buffer<uint64_t>(cells, false);
    // Row 0 is zero; every other row starts with a zero in column 0 and the
    // rest is written below, so no entry is left unset.
    std::fill_n(t.red.data(), stride, Sum{0});
    std::fill_n(t.green.data(), stride, Sum{0});
    std::fill_n(t.blue.data(), stride, Sum{0});
    std::fill_n(t.luma.data(), stride, Sum{0});
    std::fill_n(t.luma_squared.data(), stride, uint64_t{0});
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t above = static_cast<size_t>(y) * stride;
        const size_t here = above + stride;
        t.red[here] = t.green[here] = t.blue[here] = t.luma[here] = Sum{0};
        t.luma_squared[here] = 0;
        Sum r_run = 0, g_run = 0, b_run = 0, l_run = 0;
        uint64_t l2_run = 0;
        const float* px = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, px += 4) {
            const uint32_t l = quantise(luma(px[0], px[1], px[2]));
            r_run += quantise(px[0]);
            g_run += quantise(px[1]);
            b_run += quantise(px[2]);
            l_run += l;
            l2_run += uint64_t{l} * uint64_t{l};
            const size_t i = static_cast<size_t>(x) + 1u;
            t.red[here + i] = t.red[above + i] + r_run;
            t.green[here + i] = t.green[above + i] + g_run;
            t.blue[here + i] = t.blue[above + i] + b_run;
            t.luma[here + i] = t.luma[above + i] + l_run;
            t.luma_squared[here + i] = t.luma_squared[above + i] + l2_run;
        }
    }
    return t;
}

template IntegralTables<uint32_t> build_integral_tables<uint32_t>(const Image&);
template IntegralTables<uint64_t> build_integral_tables<uint64_t>(const Image&);

template <class Sum>
void kuwahara_smooth_with(Image& image, int32_t radius, const RowFinish& finish)
{
    if (radius < 1 || image.width <= 0 || image.height <= 0) return;
    const IntegralTables<Sum> t = build_integral_tables<Sum>(image);
    const int64_t w = image.width;
    const int64_t h = image.height;
    // From the picture's larger side on, every quadrant already reaches the
    // borders, so a larger radius changes nothing; limiting it keeps the
    // corner arithmetic far from overflow.
    const int64_t r = std::min<int64_t>(radius, std::max(w, h));
    parallel_for(image.height, [&](int32_t y) {
        float* px = image.row(y);
        for (int64_t x = 0; x < w; ++x, px += 4) {
            QuadrantShare shares[4];
            // Quadrants in order: top left, top right, bottom left, bottom right.
            for (int quadrant = 0; quadrant < 4; ++quadrant) {
                const bool right = (quadrant & 1) != 0;
                const bool below = (quadrant & 2) != 0;
                const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(right ? x : x - r, 0));
                const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(right ? x + r : x, w - 1));
                const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(below ? y : y - r, 0));
                const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(below ? y + r : y, h - 1));
                const int64_t count = (int64_t{x1} - x0 + 1) * (int64_t{y1} - y0 + 1);
                auto sum = [&](const auto& table) { return box_sum(table.data(), t.width, x0, y0, x1, y1); };
                shares[quadrant] = quadrant_share(sum(t.luma), sum(t.luma_squared), sum(t.red), sum(t.green),
                                                  sum(t.blue), static_cast<double>(std::max<int64_t>(count, 1)));
            }
            blend_quadrants(shares, px[3], px);
        }
        if (finish) finish(y);
    });
}

template void kuwahara_smooth_with<uint32_t>(Image&, int32_t, const RowFinish&);
template void kuwahara_smooth_with<uint64_t>(Image&, int32_t, const RowFinish&);

namespace {

// The fast form of the smoothing, giving the same bits as the tables.
//
// Every box sum of the tables is exactly the integer sum of its rectangle:
// entries and partial results are whole numbers far below 2^53, so the double
// arithmetic never rounds. Any exact way of summing gives the same statistics.
// Here they are summed in 32-bit integers, which hold every sum of a rectangle
// of up to 33025 pixels (65025 each, below 2^31); larger rectangles, from a
// radius of 181 on, take the tables.
//
// Each rectangle also serves four pixels: columns x-r..x by rows y-r..y is the
// top left quadrant of (x, y), the top right one of (x-r, y), the bottom left
// one of (x, y-r) and the bottom right one of (x-r, y-r). Its share is worked
// out once, for the rectangle's "anchor" at its bottom right corner (i, j):
// columns i-r..i and rows j-r..j clipped to the picture, with anchors up to
// W-1+r and H-1+r for the clipped rectangles at the right and bottom. Pixel
// (x, y) takes the shares of anchors (x, y), (x+r, y), (x, y+r) and (x+r, y+r).
// The radius is limited to W-1 across and H-1 down: a larger one reaches the
// same borders.
//
// Each thread works down its rows keeping anchor rows y..y+r in a ring, so it
// works out every anchor row once: column sums slide down one row at a time,
// and the sums of r+1 neighbouring columns are formed by doubling (pairs, then
// pairs of pairs, ...), whole vectors at a time.

// The largest rectangle whose sums fit 32-bit integers.
constexpr int64_t narrow_rectangle_limit = 33025; // 65025 x 33025 < 2^31

// n with room for whole vectors after it, rounded to whole vectors.
inline size_t padded(size_t n) { return (n + 2 * vector_room - 1) / vector_room * vector_room; }

// The quantised red, green, blue and luma of every pixel, one byte plane each
// (in one buffer): a snapshot of the picture before it is overwritten.
struct QuantisedPlanes {
    size_t pixels = 0, width = 0;
    Buffer<uint8_t> bytes;

    QuantisedRow row(int64_t y)
    {
        uint8_t* p = bytes.data() + static_cast<size_t>(y) * width;
        return {p, p + pixels, p + 2 * pixels, p + 3 * pixels};
    }
};

// Planes for a picture of the image's size, not yet filled.
QuantisedPlanes planes_for(const Image& image)
{
    QuantisedPlanes q;
    q.width = static_cast<size_t>(image.width);
    q.pixels = q.width * static_cast<size_t>(image.height);
    q.bytes = Buffer<uint8_t>(4 * q.pixels, false);
    return q;
}

QuantisedPlanes quantise_planes(const Image& image)
{
    QuantisedPlanes q = planes_for(image);
    parallel_for(image.height,
                 [&](int32_t y) { HWY_DYNAMIC_DISPATCH(QuantisePixels)(image.row(y), q.width, q.row(y)); });
    return q;
}

// Pixels of an anchor's rectangle along one axis: i-r..i clipped to 0..size-1.
inline int64_t pixels_along(int64_t i, int64_t r, int64_t size)
{
    return std::min(i, size - 1) - std::max<int64_t>(i - r, 0) + 1;
}

// One thread's running state.
struct AnchorRows {
    // Per quantity: the column sums over the rows of anchor row `columns_row`,
    // with rw zeros before column 0 and zeros after the last column.
    Buffer<int32_t> columns;
    Buffer<int32_t> doubled; // per quantity: two rows of partial sums while doubling
    Buffer<int32_t> sums;    // per quantity: the anchors' rectangle sums
    Buffer<float> ring;      // anchor rows' shares, four planes per row
    // Without a snapshot: the quantised pixel rows the column sums take in
    // and out, and the picture row each slot holds (-1 for none).
    Buffer<uint8_t> source;
    Buffer<int64_t> source_held;
    int64_t columns_row = std::numeric_limits<int64_t>::min(); // none yet
    int64_t next_pixel_row = -1;
};

class FastKuwahara {
public:
    // Smoothing of `image` as `planes` (its quantised snapshot) shows it. With
    // no planes, each thread quantises the rows it needs from the image
    // itself, which must then stay as it is during the pass: the smoothed rows
    // go only into the next pass's planes.
    FastKuwahara(const Image& image, QuantisedPlanes* planes, int32_t rw, int32_t rv)
        : image_(image), planes_(planes), width_(image.width), height_(image.height), rw_(rw), rv_(rv),
          anchors_(static_cast<size_t>(width_) + static_cast<size_t>(rw_)), plane_(padded(anchors_)),
          line_(padded(anchors_ + 2u * static_cast<size_t>(rw_) + 1u)), across_(plane_, false)
    {
        for (size_t i = 0; i < plane_; ++i)
            across_[i] = i < anchors_ ? static_cast<double>(pixels_along(static_cast<int64_t>(i), rw_, width_)) : 1.0;
    }

    AnchorRows make_rows() const
    {
        AnchorRows rows;
        rows.columns = Buffer<int32_t>(QuantityCount * line_, true);
        rows.doubled = Buffer<int32_t>(2 * QuantityCount * line_, true);
        rows.sums = Buffer<int32_t>(QuantityCount * plane_, true);
        rows.ring = Buffer<float>(ring_rows() * 4u * plane_, false);
        if (planes_ == nullptr) {
            rows.source = Buffer<uint8_t>(source_rows() * 4u * static_cast<size_t>(width_), false);
            rows.source_held = Buffer<int64_t>(source_rows(), false);
            std::fill_n(rows.source_held.data(), source_rows(), int64_t{-1});
        }
        return rows;
    }

    // Smooths pixel row y, using and advancing the thread's rows; with
    // `next`, also quantises the smoothed row into it. Without planes the
    // image is left as it is.
    void smooth_row(Image& image, int32_t y, AnchorRows& rows, QuantisedPlanes* next)
    {
        const int64_t last_needed = int64_t{y} + rv_;
        // The first row of a block needs anchor rows y..y+rv; each later row
        // only the next one.
        for (int64_t j = y != rows.next_pixel_row ? y : last_needed; j <= last_needed; ++j) {
            slide_columns(rows, j);
            work_out_anchor_row(rows, j);
        }
        rows.next_pixel_row = int64_t{y} + 1;
        const QuantisedRow quantised = next != nullptr ? next->row(y) : QuantisedRow{};
        HWY_DYNAMIC_DISPATCH(BlendRow)(image.row(y), static_cast<size_t>(width_), share_row(rows, y),
                                       share_row(rows, last_needed), static_cast<size_t>(rw_),
                                       next != nullptr ? &quantised : nullptr, planes_ != nullptr);
    }

private:
    size_t ring_rows() const { return static_cast<size_t>(rv_) + 1u; }

    // Pixel rows j-rv-1..j: the one the column sums take in and the one they
    // give up.
    size_t source_rows() const { return static_cast<size_t>(rv_) + 2u; }

    QuantisedRow source_row(AnchorRows& rows, int64_t y) const
    {
        if (planes_ != nullptr) return planes_->row(y);
        const size_t slot = static_cast<size_t>(y) % source_rows();
        const size_t w = static_cast<size_t>(width_);
        uint8_t* p = rows.source.data() + slot * 4u * w;
        const QuantisedRow row{p, p + w, p + 2 * w, p + 3 * w};
        if (rows.source_held[slot] != y) {
            HWY_DYNAMIC_DISPATCH(QuantisePixels)(image_.row(static_cast<int32_t>(y)), w, row);
            rows.source_held[slot] = y;
        }
        return row;
    }

    ShareRow share_row(AnchorRows& rows, int64_t j) const
    {
        float* p = rows.ring.data() + (static_cast<size_t>(j) % ring_rows()) * 4u * plane_;
        return {p, p + plane_, p + 2 * plane_, p + 3 * plane_};
    }

    // Moves the column sums to those of anchor row j: pixel rows j-rv..j
    // within the picture. From row j-1 that takes one row in and one out.
    void slide_columns(AnchorRows& rows, int64_t j)
    {
        int32_t* const sums[QuantityCount] = {columns(rows, 0) + rw_, columns(rows, 1) + rw_,
                                              columns(rows, 2) + rw_, columns(rows, 3) + rw_,
                                              columns(rows, 4) + rw_};
        // Rows outside the picture add nothing.
        auto slide = [&](int64_t entering, int64_t leaving) {
            QuantisedRow in{}, out{};
            if (entering < height_) in = source_row(rows, entering);
            if (leaving >= 0) out = source_row(rows, leaving);
            HWY_DYNAMIC_DISPATCH(SlideColumns)(entering < height_ ? &in : nullptr, leaving >= 0 ? &out : nullptr,
                                               static_cast<size_t>(width_), sums);
        };
        if (j != rows.columns_row + 1) {
            std::fill_n(rows.columns.data(), rows.columns.size(), 0);
            for (int64_t y = std::max<int64_t>(j - rv_, 0); y <= std::min<int64_t>(j, height_ - 1); ++y)
                slide(y, -1);
        } else {
            slide(j, j - rv_ - 1);
        }
        rows.columns_row = j;
    }

    int32_t* columns(AnchorRows& rows, int q) const { return rows.columns.data() + static_cast<size_t>(q) * line_; }

    // The shares of every anchor of row j, into the ring. Anchor i's rectangle
    // is padded columns i..i+rw (columns i-rw..i of the picture).
    void work_out_anchor_row(AnchorRows& rows, int64_t j)
    {
        const int32_t* sums[QuantityCount];
        for (int q = 0; q < QuantityCount; ++q)
            sums[q] = sum_windows(columns(rows, q), rows.doubled.data() + 2u * static_cast<size_t>(q) * line_,
                                  rows.sums.data() + static_cast<size_t>(q) * plane_);
        // Anchors rw..W-1 have full rectangles across.
        const int64_t down = pixels_along(j, rv_, height_);
        const int64_t full = (int64_t{rw_} + 1) * down;
        ExactSpan exact;
        if ((full & (full - 1)) == 0) exact = {static_cast<size_t>(rw_), static_cast<size_t>(width_), 1.0 / full};
        HWY_DYNAMIC_DISPATCH(AnchorShares)(sums, across_.data(), static_cast<double>(down), anchors_, exact,
                                           share_row(rows, j));
    }

    // The sum of line[i..i+rw] for every anchor i, by doubling: with b_p[k]
    // the sum of line[k..k+p-1], b_2p[k] = b_p[k] + b_p[k+p], and the window
    // of rw+1 is the sum of the b_p of its binary digits. Returns where the
    // sums are: in `out`, or, for a window of a power of two, in `scratch`.
    const int32_t* sum_windows(const int32_t* line, int32_t* scratch, int32_t* out) const
    {
        size_t width = static_cast<size_t>(rw_) + 1u;
        const int32_t* b = line;
        const int32_t* result = nullptr;
        size_t p = 1, offset = 0;
        int32_t* next = scratch;
        for (;;) {
            if (width & 1u) {
                if (result == nullptr) {
                    // Scratch is overwritten by further doubling.
                    if (b == line || width == 1u) {
                        result = b + offset;
                    } else {
                        std::copy_n(b + offset, plane_, out);
                        result = out;
                    }
                } else {
                    if (result != out) std::copy_n(result, plane_, out);
                    for (size_t i = 0; i < anchors_; ++i) out[i] += b[i + offset];
                    result = out;
                }
                offset += p;
            }
            width >>= 1;
            if (width == 0) return result;
            // Needed up to anchors + rw: the last window ends at anchors - 1 + rw.
            HWY_DYNAMIC_DISPATCH(AddShifted)(b, p, next, anchors_ + static_cast<size_t>(rw_));
            b = next;
            next = next == scratch ? scratch + line_ : scratch;
            p <<= 1;
        }
    }

    const Image& image_;
    QuantisedPlanes* planes_; // none: quantised from image_ by each thread
    int32_t width_, height_;
    int32_t rw_, rv_;
    size_t anchors_; // anchors per row, W + rw
    size_t plane_;   // floats per share plane (and integers per sum row), with room for whole vectors
    size_t line_;    // integers per padded line of column sums
    Buffer<double> across_; // pixels across each anchor's rectangle
};

} // namespace

void kuwahara_smooth(Image& image, int32_t radius, const RowFinish& finish)
{
    kuwahara_smooth(image, std::span<const int32_t>(&radius, 1), finish);
}

void kuwahara_smooth(Image& image, std::span<const int32_t> passes, const RowFinish& finish)
{
    if (image.width <= 0 || image.height <= 0) return;
    // The fast form's radii limited to each side, or nothing where the
    // rectangles are too large for its sums (the tables' form takes those).
    auto fast_radii = [&](int32_t radius) -> std::optional<std::pair<int32_t, int32_t>> {
        const int32_t rw = std::min(radius, image.width - 1);
        const int32_t rv = std::min(radius, image.height - 1);
        if ((int64_t{rw} + 1) * (int64_t{rv} + 1) > narrow_rectangle_limit) return std::nullopt;
        return std::pair{rw, rv};
    };
    std::optional<QuantisedPlanes> planes; // the picture as the next fast pass sees it, when already known
    for (size_t p = 0; p < passes.size(); ++p) {
        const int32_t radius = passes[p];
        const bool last = p + 1 == passes.size();
        const RowFinish& on_row = last ? finish : RowFinish{};
        if (radius < 1) {
            planes.reset();
            if (on_row) parallel_for(image.height, [&](int32_t y) { on_row(y); });
            continue;
        }
        const auto fast = fast_radii(radius);
        if (!fast) {
            planes.reset();
            if (int64_t{image.width} * int64_t{image.height} <= narrow_table_pixel_limit)
                kuwahara_smooth_with<uint32_t>(image, radius, on_row);
            else
                kuwahara_smooth_with<uint64_t>(image, radius, on_row);
            continue;
        }
        // The next fast pass reads this one's result quantised as it is written.
        std::optional<QuantisedPlanes> next;
        if (!last && passes[p + 1] >= 1 && fast_radii(passes[p + 1])) next = planes_for(image);
        // A pass followed by a fast one need not write its colours: the next
        // reads them from its planes and takes of the image only the alpha,
        // which no pass changes. Such a pass leaves the image as it is, so its
        // threads quantise the rows they need themselves, without a snapshot
        // (and a loop of its own) first.
        if (!planes && !next) planes = quantise_planes(image);
        FastKuwahara smoothing(image, planes ? &*planes : nullptr, fast->first, fast->second);
        parallel_for_in_runs(
            image.height, [&] { return smoothing.make_rows(); },
            [&](int32_t y, AnchorRows& rows) {
                smoothing.smooth_row(image, y, rows, next ? &*next : nullptr);
                if (on_row) on_row(y);
            });
        planes = std::move(next);
    }
}

EdgeRows::EdgeRows(const Image& image)
    : image_(image), lumas_(3 * row_floats(image.width), true), held_{-1, -1, -1}
{
}

size_t EdgeRows::row_floats(int32_t width) { return static_cast<size_t>(width > 0 ? width : 0) + vector_room; }

const float* EdgeRows::luma_of(int32_t y)
{
    const int slot = y % 3;
    float* l = lumas_.data() + static_cast<size_t>(slot) * row_floats(image_.width);
    if (held_[slot] != y) {
        HWY_DYNAMIC_DISPATCH(LumaRow)(image_.row(y), static_cast<size_t>(image_.width), l);
        held_[slot] = y;
    }
    return l;
}

void EdgeRows::row(int32_t y, float* out)
{
    const float* up = luma_of(std::max(y - 1, 0));
    const float* mid = luma_of(y);
    const float* down = luma_of(std::min(y + 1, image_.height - 1));
    HWY_DYNAMIC_DISPATCH(SobelRow)(up, mid, down, static_cast<size_t>(image_.width), out);
}

FloatBuffer edge_magnitude(const Image& image)
{
    const int32_t w = image.width;
    const int32_t h = image.height;
    const size_t pixels = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0u;
    FloatBuffer edges(pixels, false);
    if (pixels == 0) return edges;
    parallel_for(
        h, [&] { return EdgeRows(image); },
        [&](int32_t y, EdgeRows& rows) { rows.row(y, edges.data() + static_cast<size_t>(y) * static_cast<size_t>(w)); });
    return edges;
}

} // namespace brimbox

#endif // HWY_ONCE
