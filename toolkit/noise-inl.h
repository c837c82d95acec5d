// fractal_noise for kernels compiled once per instruction set (Highway): a
// vector of x positions on one row of the field, each lane doing exactly
// value_noise's operations. Included after hwy/foreach_target.h, like any
// Highway "-inl" header.
#if defined(BRIMBOX_TOOLKIT_NOISE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_TOOLKIT_NOISE_INL_H_
#undef BRIMBOX_TOOLKIT_NOISE_INL_H_
#else
#define BRIMBOX_TOOLKIT_NOISE_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"
#include "toolkit/noise.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

// mix32 in every lane.
template <class VU>
HWY_INLINE VU mix32_lanes(VU h)
{
    const hn::DFromV<VU> du;
    h = hn::Xor(h, hn::ShiftRight<16>(h));
    h = hn::Mul(h, hn::Set(du, 0x7FEB352Du));
    h = hn::Xor(h, hn::ShiftRight<15>(h));
    h = hn::Mul(h, hn::Set(du, 0x846CA68Bu));
    return hn::Xor(h, hn::ShiftRight<16>(h));
}

// hash_in_row for lanes of lattice columns.
template <class DF, class VU>
HWY_INLINE hn::Vec<DF> hash_unit_lanes(DF df, VU column_hash, uint32_t row)
{
    const hn::RebindToUnsigned<DF> du;
    const hn::RebindToSigned<DF> di;
    const auto h = mix32_lanes(hn::Xor(hn::Set(du, row), column_hash));
    return hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<8>(h))), hn::Set(df, 0x1p-24f));
}

// fractal_noise(x, y, seed, octaves) in every lane, with the row's part of
// the work done once by noise_row(y, seed, octaves). The positions x must lie
// within the int32 range.
template <class DF>
HWY_INLINE hn::Vec<DF> fractal_noise_lanes(DF df, hn::Vec<DF> x, const NoiseRow& row)
{
    const hn::RebindToUnsigned<DF> du;
    const auto column_factor = hn::Set(du, 0x9E3779B1u);
    auto sum = hn::Zero(df);
    float amplitude = 0.5f;
    for (int32_t i = 0; i < row.octaves; ++i) {
        const NoiseRow::Octave& octave = row.octave[i];
        const auto fx = hn::Floor(x);
        const auto ix = hn::BitCast(du, truncate_in_range(fx));
        const auto tx = hn::Sub(x, fx);
        const auto sx = Smoothstep(df, tx);
        const auto here = hn::Mul(ix, column_factor);
        const auto next = hn::Mul(hn::Add(ix, hn::Set(du, 1u)), column_factor);
        const auto a = hash_unit_lanes(df, here, octave.upper);
        const auto b = hash_unit_lanes(df, next, octave.upper);
        const auto c = hash_unit_lanes(df, here, octave.lower);
        const auto d = hash_unit_lanes(df, next, octave.lower);
        const auto top = hn::Add(a, hn::Mul(hn::Sub(b, a), sx));
        const auto bottom = hn::Add(c, hn::Mul(hn::Sub(d, c), sx));
        const auto noise = hn::Add(top, hn::Mul(hn::Sub(bottom, top), hn::Set(df, octave.weight)));
        sum = hn::Add(sum, hn::Mul(noise, hn::Set(df, amplitude)));
        amplitude = amplitude * 0.5f;
        x = hn::Mul(x, hn::Set(df, 2.02999997f));
    }
    return hn::Div(sum, hn::Set(df, row.total));
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
