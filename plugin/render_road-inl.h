// The fused per-pixel road on vectors of neighbouring pixels, compiled once per
// instruction set (Highway): included after hwy/foreach_target.h, like any
// Highway "-inl" header. Host bytes become exactly the floats of
// pixels_from_bytes, and go back to bytes exactly as pixels_to_bytes takes them.
#if defined(BRIMBOX_PLUGIN_RENDER_ROAD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef BRIMBOX_PLUGIN_RENDER_ROAD_INL_H_
#undef BRIMBOX_PLUGIN_RENDER_ROAD_INL_H_
#else
#define BRIMBOX_PLUGIN_RENDER_ROAD_INL_H_
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>

#include "plugin/render_road.h"
#include "toolkit/lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// A pixel's four bytes (B, G, R, A) read as one little-endian 32-bit lane.
static_assert(std::endian::native == std::endian::little);

// A vector of pixels' four bytes as the working floats, split into channels,
// exactly as pixels_from_bytes gives them.
template <class D>
struct PixelLanes {
    hn::Vec<D> r, g, b, a;
};

template <class D>
HWY_INLINE PixelLanes<D> PixelsOfBytes(D d, hn::Vec<hn::RebindToUnsigned<D>> packed)
{
    const hn::RebindToUnsigned<D> du;
    const hn::RebindToSigned<D> di;
    const auto low_byte = hn::Set(du, 0xFFu);
    const auto k = hn::Set(d, channel_per_byte);
    const auto channel = [&](hn::Vec<decltype(du)> v) {
        return hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::And(v, low_byte))), k);
    };
    return {channel(hn::ShiftRight<16>(packed)), channel(hn::ShiftRight<8>(packed)), channel(packed),
            channel(hn::ShiftRight<24>(packed))};
}

// Working floats back to a vector of pixels' four bytes, exactly as
// pixels_to_bytes takes them: clamp01 on every channel, then no colour above
// the alpha.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> BytesOfPixels(D d, hn::Vec<D> r, hn::Vec<D> g, hn::Vec<D> b,
                                                           hn::Vec<D> a)
{
    const hn::RebindToUnsigned<D> du;
    const auto to_byte = [&](hn::Vec<D> v) {
        return hn::BitCast(du, truncate_in_range(hn::Add(hn::Mul(v, hn::Set(d, 255.0f)), hn::Set(d, 0.5f))));
    };
    a = Clamp01ForByte(d, a);
    r = hn::Min(Clamp01ForByte(d, r), a);
    g = hn::Min(Clamp01ForByte(d, g), a);
    b = hn::Min(Clamp01ForByte(d, b), a);
    return hn::Or(hn::Or(to_byte(b), hn::ShiftLeft<8>(to_byte(g))),
                  hn::Or(hn::ShiftLeft<16>(to_byte(r)), hn::ShiftLeft<24>(to_byte(a))));
}

// Runs run(x, at) over the `count` pixels of a row of host bytes, one vector
// of neighbouring pixels at a time: x is the first one's index, at where its
// bytes are. The last pixels are worked on a copy padded with transparent
// black to a whole vector; only the row's own pixels go back.
template <class D, class Run>
HWY_INLINE void ForEachVectorOfBytes(D d, uint8_t* bytes, size_t count, const Run& run)
{
    const size_t n = hn::Lanes(d);
    size_t x = 0;
    for (; x + n <= count; x += n) run(x, bytes + 4 * x);
    if (x < count) {
        alignas(HWY_MAX_BYTES) uint8_t tail[HWY_MAX_BYTES] = {};
        std::copy(bytes + 4 * x, bytes + 4 * count, tail);
        run(x, tail);
        std::copy(tail, tail + 4 * (count - x), bytes + 4 * x);
    }
}

// Runs body(x, r, g, b, a) over the `count` pixels of a row of host bytes
// (ForEachVectorOfBytes), with the working floats split into channels; what
// body leaves in r, g and b is written back with the clamp and the limit of
// colour to alpha. The results of the padding lanes are dropped.
template <class D, class Body>
HWY_INLINE void ForEachPixelOfBytes(D d, uint8_t* bytes, size_t count, Body&& body)
{
    const hn::RebindToUnsigned<D> du;
    ForEachVectorOfBytes(d, bytes, count, [&](size_t x, uint8_t* at) {
        PixelLanes<D> p = PixelsOfBytes(d, hn::LoadU(du, reinterpret_cast<const uint32_t*>(at)));
        body(x, p.r, p.g, p.b, p.a);
        hn::StoreU(BytesOfPixels(d, p.r, p.g, p.b, p.a), du, reinterpret_cast<uint32_t*>(at));
    });
}

// Row y of a per-pixel effect, from and to host bytes: on the targets with
// vectors, ForEachPixelOfBytes with body; on the others the plain form,
// pixel_row_in_place with the effect's op(px, x).
template <class PlainOp, class Body>
HWY_INLINE void PixelRowOfBytes(uint8_t* bytes, int32_t width, PlainOp plain_op, Body&& body)
{
    if constexpr (has_vectors)
        ForEachPixelOfBytes(hn::ScalableTag<float>(), bytes, static_cast<size_t>(width), body);
    else
        pixel_row_in_place(bytes, width, plain_op);
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
