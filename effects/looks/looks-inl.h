// The film looks' shared curves on vectors of neighbouring pixels, compiled
// once per instruction set (Highway): included after hwy/foreach_target.h.
// Each lane does exactly the operations of the plain forms in looks.h.
#if defined(BRIMBOX_EFFECTS_LOOKS_LOOKS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_EFFECTS_LOOKS_LOOKS_INL_H_
#undef BRIMBOX_EFFECTS_LOOKS_LOOKS_INL_H_
#else
#define BRIMBOX_EFFECTS_LOOKS_LOOKS_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// s_curve: 2u² below the middle, 1 - 2(1 - u)² from it on.
template <class D>
HWY_INLINE hn::Vec<D> SCurve(D d, hn::Vec<D> u)
{
    const auto two = hn::Set(d, 2.0f);
    const auto rest = hn::Sub(hn::Set(d, 1.0f), u);
    return hn::IfThenElse(hn::Lt(u, hn::Set(d, 0.5f)), hn::Mul(hn::Mul(two, u), u),
                          hn::Sub(hn::Set(d, 1.0f), hn::Mul(hn::Mul(two, rest), rest)));
}

// smooth_weight: ((3 - 2t) x t) x t.
template <class D>
HWY_INLINE hn::Vec<D> SmoothWeight(D d, hn::Vec<D> t)
{
    return hn::Mul(hn::Mul(hn::Sub(hn::Set(d, 3.0f), hn::Mul(hn::Set(d, 2.0f), t)), t), t);
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
