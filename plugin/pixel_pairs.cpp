// Pixel pairs: made from the frame and sampled, compiled once per instruction
// set (Highway re-includes this file for each); the dispatch is compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/pixel_pairs.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include <hwy/cache_control.h>

#include <algorithm>
#include <cstdint>

#include "plugin/pixel_pairs.h"
#include "plugin/render_road.h"
#include "plugin/pixel_pairs-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// One sample from the pairs, in blend_bilinear's order. Compiled with each
// target, so that a vector kernel's last pixels stay in its instruction set.
HWY_INLINE void PlainPairSample(const PixelPairs& src, float x, float y, float* out)
{
    const AxisSample ax = axis_sample(x, src.width);
    const AxisSample ay = axis_sample(y, src.height);
    const uint8_t* p =
        src.bytes() + (static_cast<size_t>(ay.i0) * src.pairs_per_row() + static_cast<size_t>(ax.i0)) * 8u;
    for (int c = 0; c < 4; ++c) {
        const float p00 = channel_from_byte(p[c]), p01 = channel_from_byte(p[4 + c]);
        const float p10 = channel_from_byte(p[8 + c]), p11 = channel_from_byte(p[12 + c]);
        const float top = p00 + (p10 - p00) * ax.f;
        const float bottom = p01 + (p11 - p01) * ax.f;
        out[c] = top + (bottom - top) * ay.f;
    }
}

} // namespace

// sample_points on pairs whose indices fit an int32 and whose sizes are exact
// as floats: the positions of a block of samples first, then the samples, two
// side by side in a 256-bit vector where the machine has them.
void PairPointsKernel(const PixelPairs& src, const float* xs, const float* ys, int32_t count, float* out)
{
    int32_t i0 = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    // Samples whose positions are worked out before any of them is taken, so
    // that each one's pair can be asked for a few samples ahead: displaced
    // samples read rows that no hardware prefetcher foresees.
    constexpr int32_t block = 128, ahead = 32;
    HWY_ALIGN int32_t pair_at[block];
    HWY_ALIGN float fxs[block], fys[block];
    const auto last_x = hn::Set(df, static_cast<float>(src.width - 1));
    const auto last_y = hn::Set(df, static_cast<float>(src.height - 1));
    const auto pair_row = hn::Set(di, src.width + 1);
    const auto pair = [pairs = src.bytes()](int32_t index) { return pair_bytes(pairs, index); };
    while (i0 + lanes <= count) {
        const int32_t n = std::min(block, (count - i0) / lanes * lanes);
        for (int32_t i = 0; i < n; i += lanes) {
            const auto ax = pair_axis_samples(df, hn::LoadU(df, xs + i0 + i), last_x);
            const auto ay = pair_axis_samples(df, hn::LoadU(df, ys + i0 + i), last_y);
            hn::Store(hn::Add(hn::Mul(ay.i, pair_row), ax.i), di, pair_at + i);
            hn::Store(ax.f, df, fxs + i);
            hn::Store(ay.f, df, fys + i);
        }
        for (int32_t i = 0; i < std::min(ahead, n); ++i) hwy::Prefetch(pair(pair_at[i]));
        for (int32_t i = 0; i < n; i += lanes) {
            for (int32_t a = i + ahead; a < std::min(n, i + ahead + lanes); ++a) hwy::Prefetch(pair(pair_at[a]));
            float* dst = out + 4 * (i0 + i);
#if HWY_TARGET <= HWY_AVX2
            const auto byte_scale = hn::Set(PairTag(), channel_per_byte);
            for (int32_t a = i; a < i + lanes; a += 2)
                hn::StoreU(pair_samples(pair(pair_at[a]), fxs[a], pair(pair_at[a + 1]), fxs[a + 1],
                                        pair_weights(fys[a], fys[a + 1]), byte_scale),
                           PairTag(), dst + 4 * (a - i));
#else
            for (int32_t a = i; a < i + lanes; ++a)
                hn::StoreU(pair_sample(pair(pair_at[a]), fxs[a], fys[a]), hn::Full128<float>(), dst + 4 * (a - i));
#endif
        }
        i0 += n;
    }
#endif
    for (; i0 < count; ++i0) PlainPairSample(src, xs[i0], ys[i0], out + 4 * i0);
}

// The same one sample at a time, for pairs too many for 32-bit indices or
// sizes beyond exact floats.
void PlainPairPoints(const PixelPairs& src, const float* xs, const float* ys, int32_t count, float* out)
{
    for (int32_t i = 0; i < count; ++i) PlainPairSample(src, xs[i], ys[i], out + 4 * i);
}

// Row y of the pairs from the frame's rows y and y + 1 (`below`, the same row
// at the bottom), B, G, R, A bytes each: width + 1 pairs to out.
void PixelPairsRowKernel(const uint8_t* row, const uint8_t* below, int32_t width, uint64_t* out)
{
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    const hn::ScalableTag<uint32_t> du;
    const auto n = static_cast<int32_t>(hn::Lanes(du));
    const auto green_alpha = hn::Set(du, 0xFF00FF00u), low_byte = hn::Set(du, 0xFFu);
    // B, G, R, A as R, G, B, A: blue and red trade places.
    const auto rgba = [&](hn::Vec<decltype(du)> bgra) {
        return hn::Or(hn::And(bgra, green_alpha),
                      hn::Or(hn::And(hn::ShiftRight<16>(bgra), low_byte), hn::ShiftLeft<16>(hn::And(bgra, low_byte))));
    };
    for (; x + n <= width; x += n) {
        const auto top = hn::LoadU(du, reinterpret_cast<const uint32_t*>(row + 4 * x));
        const auto bottom = hn::LoadU(du, reinterpret_cast<const uint32_t*>(below + 4 * x));
        hn::StoreInterleaved2(rgba(top), rgba(bottom), du, reinterpret_cast<uint32_t*>(out + x));
    }
#endif
    for (; x <= width; ++x) {
        const int32_t from = 4 * std::min(x, width - 1);
        uint8_t pair[8] = {row[from + 2],   row[from + 1],   row[from],   row[from + 3],
                           below[from + 2], below[from + 1], below[from], below[from + 3]};
        __builtin_memcpy(out + x, pair, sizeof pair);
    }
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "toolkit/parallel.h"

namespace brimbox {

HWY_EXPORT(PairPointsKernel);
HWY_EXPORT(PlainPairPoints);
HWY_EXPORT(PixelPairsRowKernel);

PixelPairs pixel_pairs(const HostFrame& frame)
{
    const int32_t w = frame.width, h = frame.height;
    PixelPairs p{w, h, Buffer<uint64_t>(static_cast<size_t>(w + 1) * static_cast<size_t>(h), false)};
    parallel_for(h, [&](int32_t y) {
        HWY_DYNAMIC_DISPATCH(PixelPairsRowKernel)(frame_row(frame, y), frame_row(frame, std::min(y + 1, h - 1)), w,
                                                  p.pairs.data() + static_cast<size_t>(y) * p.pairs_per_row());
    });
    return p;
}

bool pixel_pairs_fit_indices(int32_t width, int32_t height)
{
    constexpr int64_t exact_float = int64_t{1} << 24;
    return width <= exact_float && height <= exact_float && (int64_t{width} + 1) * height <= INT32_MAX;
}

void sample_points(const PixelPairs& src, const float* xs, const float* ys, int32_t count, float* out)
{
    if (pixel_pairs_fit_indices(src.width, src.height))
        HWY_DYNAMIC_DISPATCH(PairPointsKernel)(src, xs, ys, count, out);
    else
        HWY_DYNAMIC_DISPATCH(PlainPairPoints)(src, xs, ys, count, out);
}

OpaqueBlocks opaque_blocks(const HostFrame& frame)
{
    constexpr int32_t size = OpaqueBlocks::block_size;
    OpaqueBlocks o;
    o.across = (frame.width + size - 1) / size;
    o.down = (frame.height + size - 1) / size;
    const size_t stride = static_cast<size_t>(o.across) + 1;
    o.seen_before.assign(stride * (static_cast<size_t>(o.down) + 1), 0);
    // Row by + 1, column bx + 1 first marks block (bx, by); the sums follow.
    parallel_for(o.down, [&](int32_t by) {
        int32_t* marks = o.seen_before.data() + (static_cast<size_t>(by) + 1) * stride + 1;
        const int32_t y1 = std::min(frame.height, (by + 1) * size);
        for (int32_t y = by * size; y < y1; ++y) {
            const uint8_t* row = frame_row(frame, y);
            for (int32_t bx = 0; bx < o.across; ++bx) {
                // The alpha bytes of the block's part of the row, all at once.
                uint8_t all = 255;
                const int32_t x1 = std::min(frame.width, (bx + 1) * size);
                for (int32_t x = bx * size; x < x1; ++x) all &= row[4 * x + 3];
                if (all != 255) marks[bx] = 1;
            }
        }
    });
    for (int32_t by = 1; by <= o.down; ++by) {
        int32_t* row = o.seen_before.data() + static_cast<size_t>(by) * stride;
        const int32_t* above = row - stride;
        int32_t along = 0;
        for (int32_t bx = 1; bx <= o.across; ++bx) {
            along += row[bx];
            row[bx] = above[bx] + along;
        }
    }
    return o;
}

void prefetch_row(const PixelPairs& src, int64_t y) { prefetch_row(src, y, 0, src.width + 1); }

void prefetch_row(const PixelPairs& src, int64_t y, int64_t x0, int64_t x1)
{
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, static_cast<int64_t>(src.pairs_per_row()));
    if (y < 0 || y >= src.height || x0 >= x1) return;
    const uint8_t* bytes = src.bytes() + (static_cast<size_t>(y) * src.pairs_per_row() + static_cast<size_t>(x0)) * 8u;
    const size_t row_bytes = static_cast<size_t>(x1 - x0) * 8u;
    for (size_t at = 0; at < row_bytes; at += 64) __builtin_prefetch(bytes + at, 0, 2);
}

} // namespace brimbox
#endif // HWY_ONCE
