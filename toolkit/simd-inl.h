// The toolkit's small rules on vectors of neighbouring pixels, for kernels
// compiled once per instruction set (Highway's foreach_target): include this
// after hwy/highway.h in such a file; each target gets its own copy.
//
// Every lane does exactly the scalar operations of the rule in the same order
// (IEEE +, -, x, / and square root only), so every target gives the bits of
// the scalar form.

// Highway's per-target include guard: on for one pass, off for the next.
#if defined(BRIMBOX_TOOLKIT_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_TOOLKIT_SIMD_INL_H_
#undef BRIMBOX_TOOLKIT_SIMD_INL_H_
#else
#define BRIMBOX_TOOLKIT_SIMD_INL_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// clamp01: limited to 0..1, NaN and values below 0 giving 0.
template <class D>
HWY_INLINE hn::Vec<D> Clamp01(D d, hn::Vec<D> v)
{
    const auto one = hn::Set(d, 1.0f);
    return hn::IfThenElse(hn::Gt(v, one), one, hn::IfThenElseZero(hn::Ge(v, hn::Zero(d)), v));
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

// Runs body(x, r, g, b, a) over the `count` pixels of a row, one vector of
// neighbouring pixels at a time (x is the first one's index), with the
// channels split into vectors; what body leaves in r, g, b and a is stored
// back. The last pixels are worked on a copy padded to a whole vector, so the
// last call may have lanes beyond `count`, whose results are dropped: arrays
// that body reads at x must hold a whole vector more than `count`.
template <class D, class Body>
HWY_INLINE void ForEachPixel(D d, float* px, size_t count, Body&& body)
{
    using V = hn::Vec<D>;
    const size_t n = hn::Lanes(d);
    size_t x = 0;
    for (; x + n <= count; x += n) {
        V r, g, b, a;
        hn::LoadInterleaved4(d, px + 4 * x, r, g, b, a);
        body(x, r, g, b, a);
        hn::StoreInterleaved4(r, g, b, a, d, px + 4 * x);
    }
    if (x < count) {
        alignas(HWY_MAX_BYTES) float tail[4 * HWY_MAX_BYTES / sizeof(float)] = {};
        std::copy(px + 4 * x, px + 4 * count, tail);
        V r, g, b, a;
        hn::LoadInterleaved4(d, tail, r, g, b, a);
        body(x, r, g, b, a);
        hn::StoreInterleaved4(r, g, b, a, d, tail);
        std::copy(tail, tail + 4 * (count - x), px + 4 * x);
    }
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

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#endif // BRIMBOX_TOOLKIT_SIMD_INL_H_
