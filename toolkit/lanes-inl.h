// What every vector kernel of the pack leans on, compiled once per instruction
// set (Highway): included after hwy/foreach_target.h, like any Highway "-inl"
// header.
#if defined(BRIMBOX_TOOLKIT_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_TOOLKIT_LANES_INL_H_
#undef BRIMBOX_TOOLKIT_LANES_INL_H_
#else
#define BRIMBOX_TOOLKIT_LANES_INL_H_
#endif

#include <algorithm>
#include <cstddef>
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

// The small rules on vectors of neighbouring pixels: each lane does exactly the
// scalar rule's operations in the same order (IEEE +, -, x, / and square root
// only), so every target gives the bits of the scalar form.

// clamp01: limited to 0..1, NaN and values below 0 giving 0.
template <class D>
HWY_INLINE hn::Vec<D> Clamp01(D d, hn::Vec<D> v)
{
    const auto one = hn::Set(d, 1.0f);
    return hn::IfThenElse(hn::Gt(v, one), one, hn::IfThenElseZero(hn::Ge(v, hn::Zero(d)), v));
}

// Clamp01 for a value on its way to a byte: the same, except that -0 may come
// out as +0, which gives the same byte. On x86 a Min and a Max in place of two
// compares and two blends: minps and maxps both give their second operand
// where either is NaN, so NaN passes the Min and becomes 0 at the Max.
template <class D>
HWY_INLINE hn::Vec<D> Clamp01ForByte(D d, hn::Vec<D> v)
{
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
    return hn::Max(hn::Min(hn::Set(d, 1.0f), v), hn::Zero(d));
#else
    return Clamp01(d, v);
#endif
}

// luma: (0.7152 g + 0.2126 r) + 0.0722 b.
template <class D>
HWY_INLINE hn::Vec<D> Luma(D d, hn::Vec<D> r, hn::Vec<D> g, hn::Vec<D> b)
{
    return hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.7152f), g), hn::Mul(hn::Set(d, 0.2126f), r)),
                   hn::Mul(hn::Set(d, 0.0722f), b));
}

// The smooth step (3 - 2t) x t², the square taken first.
template <class D>
HWY_INLINE hn::Vec<D> Smoothstep(D d, hn::Vec<D> t)
{
    return hn::Mul(hn::Sub(hn::Set(d, 3.0f), hn::Mul(hn::Set(d, 2.0f), t)), hn::Mul(t, t));
}

// Runs body(x, r, g, b, a) over the whole vectors of neighbouring pixels of a
// row that is only read (x is the first one's index) and returns the index of
// the first pixel left over, for the scalar form to finish.
template <class D, class Body>
HWY_INLINE size_t ReadWholeVectors(D d, const float* px, size_t count, Body&& body)
{
    const size_t n = hn::Lanes(d);
    size_t x = 0;
    for (; x + n <= count; x += n) {
        hn::Vec<D> r, g, b, a;
        hn::LoadInterleaved4(d, px + 4 * x, r, g, b, a);
        body(x, r, g, b, a);
    }
    return x;
}

// Runs body(x, r, g, b, a) over the `count` pixels of a row, one vector of
// neighbouring pixels at a time (x is the first one's index), with the
// channels split into vectors; what body leaves in r, g, b and a is stored
// back. The last pixels are worked on a copy padded to a whole vector, so the
// last call may have lanes beyond `count`, whose results are dropped: arrays
// that body reads at x must hold a whole vector more than `count`.
//
// The form with `in` and `out` reads the pixels from one row and stores them
// into another (which may be the same).
template <class D, class Body>
HWY_INLINE void ForEachPixel(D d, const float* in, float* out, size_t count, Body&& body)
{
    using V = hn::Vec<D>;
    const size_t n = hn::Lanes(d);
    size_t x = 0;
    for (; x + n <= count; x += n) {
        V r, g, b, a;
        hn::LoadInterleaved4(d, in + 4 * x, r, g, b, a);
        body(x, r, g, b, a);
        hn::StoreInterleaved4(r, g, b, a, d, out + 4 * x);
    }
    if (x < count) {
        alignas(HWY_MAX_BYTES) float tail[4 * HWY_MAX_BYTES / sizeof(float)] = {};
        std::copy(in + 4 * x, in + 4 * count, tail);
        V r, g, b, a;
        hn::LoadInterleaved4(d, tail, r, g, b, a);
        body(x, r, g, b, a);
        hn::StoreInterleaved4(r, g, b, a, d, tail);
        std::copy(tail, tail + 4 * (count - x), out + 4 * x);
    }
}

template <class D, class Body>
HWY_INLINE void ForEachPixel(D d, float* px, size_t count, Body&& body)
{
    ForEachPixel(d, px, px, count, body);
}

// tone_pixel on vectors: op(r, g, b) turns the straight colour into the new
// one in place, which is limited to 0..1 and premultiplied again. Pixels with
// alpha <= 0 (or NaN) keep their colour; alpha never changes.
template <class D, class Op>
HWY_INLINE void TonePixels(D d, hn::Vec<D>& r, hn::Vec<D>& g, hn::Vec<D>& b, hn::Vec<D> a, Op&& op)
{
    const auto shown = hn::Gt(a, hn::Zero(d));
    auto sr = hn::Div(r, a), sg = hn::Div(g, a), sb = hn::Div(b, a);
    op(sr, sg, sb);
    r = hn::IfThenElse(shown, hn::Mul(Clamp01(d, sr), a), r);
    g = hn::IfThenElse(shown, hn::Mul(Clamp01(d, sg), a), g);
    b = hn::IfThenElse(shown, hn::Mul(Clamp01(d, sb), a), b);
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
