// What every vector kernel of the pack leans on, compiled once per instruction
// set (Highway): included after hwy/foreach_target.h, like any Highway "-inl"
// header.
#if defined(BRIMBOX_TOOLKIT_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_TOOLKIT_LANES_INL_H_
#undef BRIMBOX_TOOLKIT_LANES_INL_H_
#else
#define BRIMBOX_TOOLKIT_LANES_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The targets whose vectors hold several lanes; the others run the scalar form.
inline constexpr bool has_vectors = HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128;

// Truncation toward zero of values that lie within the int32 range.
// hn::ConvertTo adds a fix-up for values beyond it, which these never take.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// (The all-lanes mask keeps GCC 12 from warning about the plain form's
// undefined pass-through operand; the instruction is the same.)
HWY_INLINE hn::Vec512<int32_t> truncate_in_range(hn::Vec512<float> v)
{
    return {_mm512_maskz_cvttps_epi32(static_cast<__mmask16>(0xFFFF), v.raw)};
}
#endif
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<int32_t> truncate_in_range(hn::Vec256<float> v) { return {_mm256_cvttps_epi32(v.raw)}; }
#endif
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
template <size_t N>
HWY_INLINE hn::Vec128<int32_t, N> truncate_in_range(hn::Vec128<float, N> v)
{
    return hn::Vec128<int32_t, N>{_mm_cvttps_epi32(v.raw)};
}
#else
template <class V>
HWY_INLINE auto truncate_in_range(V v)
{
    return hn::ConvertTo(hn::RebindToSigned<hn::DFromV<V>>(), v);
}
#endif

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
