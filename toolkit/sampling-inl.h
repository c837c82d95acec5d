// The sampling rules of sampling.h for kernels compiled once per instruction
// set (Highway). Lanes are neighbouring pixels, and every lane performs exactly
// the scalar operations in the same order, so the bytes never depend on the
// target. Included by a kernel source after hwy/foreach_target.h, once per
// target, like any Highway "-inl" header.
#if defined(BRIMBOX_TOOLKIT_SAMPLING_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_TOOLKIT_SAMPLING_INL_H_
#undef BRIMBOX_TOOLKIT_SAMPLING_INL_H_
#else
#define BRIMBOX_TOOLKIT_SAMPLING_INL_H_
#endif

#include <algorithm>
#include <cstdint>

#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// axis_sample for a vector of positions along an axis of `last` + 1 pixels, for
// sizes up to 2^24 (where the last index is exact as a float): the first pixel
// and the weight of the next. A NaN position reads as 0.
template <class DF>
struct AxisSamples {
    hn::Vec<hn::RebindToSigned<DF>> i;
    hn::Vec<DF> f;
};

template <class DF>
HWY_INLINE AxisSamples<DF> axis_samples(DF df, hn::Vec<DF> pos, hn::Vec<DF> last)
{
    // pos >= 0 ? pos : 0, then below last, as the scalar comparisons are written.
    hn::Vec<DF> c = hn::IfThenElseZero(hn::Ge(pos, hn::Zero(df)), pos);
    c = hn::Min(c, last);
    const auto i = truncate_in_range(c);
    return {i, hn::Sub(c, hn::ConvertTo(df, i))};
}

// blend_bilinear on whole vectors: each lane blends the same channel of its
// four pixels, in the scalar order (difference, product, sum).
template <class V>
HWY_INLINE V blend_lanes(V p00, V p10, V p01, V p11, V fx, V fy)
{
    const V top = hn::Add(p00, hn::Mul(hn::Sub(p10, p00), fx));
    const V bottom = hn::Add(p01, hn::Mul(hn::Sub(p11, p01), fx));
    return hn::Add(top, hn::Mul(hn::Sub(bottom, top), fy));
}

// Stores the first `pixels` pixels (four floats each) of v, all of them when
// v holds no more.
template <class D>
HWY_INLINE void StorePixels(D d, hn::Vec<D> v, int32_t pixels, float* dst)
{
    if (4 * static_cast<size_t>(pixels) >= hn::Lanes(d)) {
        hn::StoreU(v, d, dst);
        return;
    }
    HWY_ALIGN float all[hn::MaxLanes(d)];
    hn::Store(v, d, all);
    std::copy(all, all + 4 * pixels, dst);
}

#if HWY_TARGET <= HWY_AVX2
// Two samples side by side, one pixel's four channels in each half of a
// 256-bit vector.
using PairTag = hn::Full256<float>;
using PairVec = hn::Vec<PairTag>;

// [a | a | a | a | b | b | b | b]: one weight per half.
HWY_INLINE PairVec pair_weights(float a, float b)
{
    const PairTag d;
    return hn::ConcatLowerLower(d, hn::Set(d, b), hn::Set(d, a));
}

// The weights of lanes per_vector x j ... per_vector x j + per_vector - 1 of a
// vector, each spread over the four channels of its pixel: one lookup in the
// vector rather than a broadcast per lane and the joins.
template <class DF, int32_t per_vector>
class SpreadLanes {
public:
    static constexpr int32_t lanes = static_cast<int32_t>(hn::MaxLanes(DF()));
    static constexpr int32_t groups = lanes / per_vector;

    explicit SpreadLanes(DF df)
    {
        for (int32_t j = 0; j < groups; ++j) {
            HWY_ALIGN int32_t from[lanes] = {};
            for (int32_t i = 0; i < 4 * per_vector; ++i) from[i] = per_vector * j + i / 4;
            lookup_[j] = hn::SetTableIndices(df, from);
        }
    }

    auto operator()(hn::Vec<DF> v, int32_t j) const
    {
        if constexpr (4 * per_vector == lanes)
            return hn::TableLookupLanes(v, lookup_[j]);
        else
            return hn::LowerHalf(hn::TableLookupLanes(v, lookup_[j]));
    }

private:
    decltype(hn::SetTableIndices(DF(), static_cast<const int32_t*>(nullptr))) lookup_[groups];
};

// Two pixels' weights, each over its half of a pair.
template <class DF>
using PairLanes = SpreadLanes<DF, 2>;

// Two samples from their pixels as they lie in the rows: `top` holds a
// sample's pixel and its right-hand neighbour on the upper row (p00, p10),
// `bottom` the same on the lower row (p01, p11).
HWY_INLINE PairVec blend_rows_pair(PairVec top_a, PairVec bottom_a, PairVec top_b, PairVec bottom_b, PairVec fx,
                                   PairVec fy)
{
    const PairTag d;
    return blend_lanes(hn::ConcatLowerLower(d, top_b, top_a), hn::ConcatUpperUpper(d, top_b, top_a),
                       hn::ConcatLowerLower(d, bottom_b, bottom_a), hn::ConcatUpperUpper(d, bottom_b, bottom_a), fx,
                       fy);
}

// Two samples from a picture kept as vertical pixel pairs: `near` holds a
// sample's left-hand pixel and the one below it (p00, p01), `far` the
// right-hand pair (p10, p11); `fy` holds the vertical weights as pair_weights
// lays them out.
HWY_INLINE PairVec blend_pair(PairVec near_a, PairVec far_a, float fx_a, PairVec near_b, PairVec far_b, float fx_b,
                              PairVec fy)
{
    const PairTag d;
    // [top | bottom] of each sample: the horizontal blends of both rows at once.
    const auto rows_a = hn::Add(near_a, hn::Mul(hn::Sub(far_a, near_a), hn::Set(d, fx_a)));
    const auto rows_b = hn::Add(near_b, hn::Mul(hn::Sub(far_b, near_b), hn::Set(d, fx_b)));
    const auto top = hn::ConcatLowerLower(d, rows_b, rows_a);
    const auto bottom = hn::ConcatUpperUpper(d, rows_b, rows_a);
    return hn::Add(top, hn::Mul(hn::Sub(bottom, top), fy));
}
#endif

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
