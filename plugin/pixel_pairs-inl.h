// Bilinear samples from pixel pairs (plugin/pixel_pairs.h) for kernels
// compiled once per instruction set (Highway): the bits of blend_bilinear on
// the frame's working image. Pixels side by side in a vector suit a sample
// that is stored as soon as it is made; a sample in each lane suits sums of
// many samples per pixel, as the pixels go back side by side only once. Included after hwy/foreach_target.h, once per
// target, like any Highway "-inl" header.
#if defined(BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_
#undef BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_
#else
#define BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "plugin/pixel_pairs.h"
#include "plugin/render_road.h"
#include "toolkit/sampling-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
// axis_samples for pixel pairs, with one Max in place of a compare and a
// blend. A position of -0 then weighs the next pixel +0 rather than -0, a
// sign that no blend of pixels made from bytes shows: none of them is -0, so
// each base plus its weighted difference comes out the same. minps and maxps
// give their second operand for NaN, which still reads as 0.
template <class DF>
HWY_INLINE AxisSamples<DF> pair_axis_samples(DF df, hn::Vec<DF> pos, hn::Vec<DF> last)
{
    const hn::Vec<DF> c = hn::Min(hn::Max(pos, hn::Zero(df)), last);
    const auto i = truncate_in_range(c);
    return {i, hn::Sub(c, hn::ConvertTo(df, i))};
}
#endif

#if HWY_TARGET <= HWY_AVX2
// The pair at p, its two pixels' bytes, as working floats (channel_from_byte),
// one pixel to each half; byte_scale holds channel_per_byte in every lane
// (made once by the caller, outside its loops).
HWY_INLINE PairVec pair_floats(const uint8_t* p, PairVec byte_scale)
{
    const hn::Full64<uint8_t> d_bytes;
    const hn::Full256<int32_t> d_ints;
    return hn::Mul(hn::ConvertTo(PairTag(), hn::PromoteTo(d_ints, hn::LoadU(d_bytes, p))), byte_scale);
}

// Two samples side by side (see blend_pair): the pairs at their pixels, pa and
// pb, their horizontal weights, and their vertical ones as pair_weights lays
// them out.
HWY_INLINE PairVec pair_samples(const uint8_t* pa, float fx_a, const uint8_t* pb, float fx_b, PairVec fy,
                                PairVec byte_scale)
{
    return blend_pair(pair_floats(pa, byte_scale), pair_floats(pa + 8, byte_scale), fx_a,
                      pair_floats(pb, byte_scale), pair_floats(pb + 8, byte_scale), fx_b, fy);
}
#endif

#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
// One sample, its four channels in a 128-bit vector, from the pair at its pixel.
HWY_INLINE hn::Vec<hn::Full128<float>> pair_sample(const uint8_t* p, float fx, float fy)
{
    const hn::Full128<float> d;
    const hn::Full32<uint8_t> d_bytes;
    const hn::Full128<int32_t> d_ints;
    // One pixel's bytes as working floats (channel_from_byte).
    const auto floats_at = [&](const uint8_t* at) {
        return hn::Mul(hn::ConvertTo(d, hn::PromoteTo(d_ints, hn::LoadU(d_bytes, at))), hn::Set(d, channel_per_byte));
    };
    // The pair holds (x, y), (x, y + 1); the next one (x + 1, y), (x + 1, y + 1).
    return blend_lanes(floats_at(p), floats_at(p + 8), floats_at(p + 4), floats_at(p + 12), hn::Set(d, fx),
                       hn::Set(d, fy));
}
#endif

#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
// The tag of the vectors that sample pairs, a sample in each lane: eight lanes
// where the machine has 256-bit vectors (AVX-512 too), else four.
#if HWY_TARGET <= HWY_AVX2
using PairLanesTag = hn::Full256<float>;
#else
using PairLanesTag = hn::Full128<float>;
#endif

// Each 128-bit block of a and b interleaved by 64-bit halves.
template <class D>
HWY_INLINE hn::Vec<D> InterleaveLower64(D d, hn::Vec<D> a, hn::Vec<D> b)
{
    const hn::Repartition<uint64_t, D> d64;
    return hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b)));
}

template <class D>
HWY_INLINE hn::Vec<D> InterleaveUpper64(D d, hn::Vec<D> a, hn::Vec<D> b)
{
    const hn::Repartition<uint64_t, D> d64;
    return hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b)));
}

// The four pixels of a sample in every lane, each pixel as its 32-bit R, G,
// B, A: one vector per corner.
struct LaneCorners {
    hn::Vec<hn::RebindToUnsigned<PairLanesTag>> p00, p01, p10, p11;
};

// Lane i reads the pair at index pair_at[i] and the one after it: sixteen
// bytes per sample, which two rounds of interleaving within 128-bit blocks
// turn into one vector per corner.
HWY_INLINE LaneCorners lane_corners(const uint8_t* pairs, const int32_t* pair_at)
{
    const hn::RebindToUnsigned<PairLanesTag> du;
    const hn::Full128<uint32_t> d_block;
    using VU = hn::Vec<decltype(du)>;
    const auto block = [&](size_t i) {
        return hn::LoadU(d_block, reinterpret_cast<const uint32_t*>(pair_bytes(pairs, pair_at[i])));
    };
    // Sample j in the first 128-bit block of v[j], sample j + 4 in the second.
    VU v[4];
    for (size_t j = 0; j < 4; ++j) {
#if HWY_TARGET <= HWY_AVX2
        v[j] = hn::Combine(du, block(j + 4), block(j));
#else
        v[j] = block(j);
#endif
    }
    const VU t0 = hn::InterleaveLower(du, v[0], v[1]), t1 = hn::InterleaveUpper(du, v[0], v[1]);
    const VU t2 = hn::InterleaveLower(du, v[2], v[3]), t3 = hn::InterleaveUpper(du, v[2], v[3]);
    // A pair holds (x, y), (x, y + 1); the next one (x + 1, y), (x + 1, y + 1).
    return {InterleaveLower64(du, t0, t2), InterleaveUpper64(du, t0, t2), InterleaveLower64(du, t1, t3),
            InterleaveUpper64(du, t1, t3)};
}

// blend_bilinear of the corners with weights fx and fy of each lane:
// channels[c] gets channel c of every lane, for the first channel_count
// channels. With a sample in each lane, no weight is spread over channels and
// no half is joined with another.
template <int channel_count = 4>
HWY_INLINE void blend_corners(const LaneCorners& p, hn::Vec<PairLanesTag> fx, hn::Vec<PairLanesTag> fy,
                              hn::Vec<PairLanesTag>* channels)
{
    const PairLanesTag df;
    const hn::RebindToUnsigned<PairLanesTag> du;
    const hn::RebindToSigned<PairLanesTag> di;
    using VU = hn::Vec<decltype(du)>;
    // channel_from_byte of each byte in place: byte c of a pixel, masked, is
    // the byte times 256^c, exact as an integer and as a float, and times
    // channel_per_byte / 256^c (exact: a power of two apart) it rounds to the
    // very float of the byte times channel_per_byte. The last byte is shifted
    // down, as its mask would not fit a signed integer.
    const auto channel = [&](VU pixel, int c) {
        if (c == 3)
            return hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<24>(pixel))), hn::Set(df, channel_per_byte));
        const uint32_t mask = 0xFFu << (8 * c);
        const float scale = channel_per_byte / static_cast<float>(1u << (8 * c));
        return hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::And(pixel, hn::Set(du, mask)))), hn::Set(df, scale));
    };
    for (int c = 0; c < channel_count; ++c)
        channels[c] = blend_lanes(channel(p.p00, c), channel(p.p10, c), channel(p.p01, c), channel(p.p11, c), fx, fy);
}

// The pixels of four channel vectors, lane by lane, four floats each: the
// first `pixels` of them to out.
HWY_INLINE void StoreChannelPixels(const hn::Vec<PairLanesTag>* channels, int32_t pixels, float* out)
{
    const PairLanesTag df;
    using V = hn::Vec<PairLanesTag>;
    const V rg_low = hn::InterleaveLower(df, channels[0], channels[1]);
    const V rg_high = hn::InterleaveUpper(df, channels[0], channels[1]);
    const V ba_low = hn::InterleaveLower(df, channels[2], channels[3]);
    const V ba_high = hn::InterleaveUpper(df, channels[2], channels[3]);
    // Lane i's pixel is in block i / 4 of quad[i % 4].
    const V quad[4] = {InterleaveLower64(df, rg_low, ba_low), InterleaveUpper64(df, rg_low, ba_low),
                       InterleaveLower64(df, rg_high, ba_high), InterleaveUpper64(df, rg_high, ba_high)};
    // The pixels in order, lanes / 4 to a vector.
    constexpr int32_t per_vector = static_cast<int32_t>(hn::MaxLanes(df)) / 4;
    V in_order[4];
    if constexpr (per_vector == 2) {
        in_order[0] = hn::ConcatLowerLower(df, quad[1], quad[0]);
        in_order[1] = hn::ConcatLowerLower(df, quad[3], quad[2]);
        in_order[2] = hn::ConcatUpperUpper(df, quad[1], quad[0]);
        in_order[3] = hn::ConcatUpperUpper(df, quad[3], quad[2]);
    } else {
        for (int32_t j = 0; j < 4; ++j) in_order[j] = quad[j];
    }
    for (int32_t j = 0; j < 4 && per_vector * j < pixels; ++j)
        StorePixels(df, in_order[j], pixels - per_vector * j, out + 4 * per_vector * j);
}
#endif

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
