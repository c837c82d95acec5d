// Bilinear samples from pixel pairs (plugin/pixel_pairs.h) for kernels
// compiled once per instruction set (Highway): the bits of blend_bilinear on
// the frame's working image. Included after hwy/foreach_target.h, once per
// target, like any Highway "-inl" header.
#if defined(BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_
#undef BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_
#else
#define BRIMBOX_PLUGIN_PIXEL_PAIRS_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "plugin/render_road.h"
#include "toolkit/sampling-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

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

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
