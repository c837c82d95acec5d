// The frame exchange: host bytes to working floats and back, compiled once per
// instruction set (Highway re-includes this file for each); the dispatch is
// compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/frame_exchange.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include <cstdint>

#include "plugin/render_road-inl.h"
#include "plugin/render_road.h"
#include "toolkit/lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

// The plain forms, for the targets without vectors and for the pixels past
// the last whole vector. They are compiled with each target, so that a vector
// kernel never hands over to code for another instruction set on its way out
// (code without VEX run with the upper halves of the vector registers in use
// slowed a whole row loop of the caller down 2.5 times).
//
// Four floats as one: a pixel's channels go through the write-back side by
// side, each lane exactly as the scalar rule would take it.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t IntLanes __attribute__((vector_size(16)));

HWY_INLINE void PlainBytesToPixels(const uint8_t* bytes, float* pixels, int32_t count)
{
    for (int32_t x = 0; x < count; ++x) {
        pixels[4 * x + 0] = channel_from_byte(bytes[4 * x + 2]);
        pixels[4 * x + 1] = channel_from_byte(bytes[4 * x + 1]);
        pixels[4 * x + 2] = channel_from_byte(bytes[4 * x + 0]);
        pixels[4 * x + 3] = channel_from_byte(bytes[4 * x + 3]);
    }
}

HWY_INLINE void PlainPixelsToBytes(const float* pixels, uint8_t* bytes, int32_t count)
{
    const Lanes zero{0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes one{1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t x = 0; x < count; ++x) {
        Lanes v;
        __builtin_memcpy(&v, pixels + 4 * x, sizeof v);
        // clamp01 on every channel: above 1 gives 1, below 0 and NaN give 0.
        v = v > one ? one : v;
        v = v >= zero ? v : zero;
        // No colour above the alpha (the alpha lane compares with itself).
        const Lanes a{v[3], v[3], v[3], v[3]};
        v = v < a ? v : a;
        // trunc(v x 255 + 0.5): the values lie in 0.5..255.5.
        const IntLanes b = __builtin_convertvector(v * 255.0f + 0.5f, IntLanes);
        bytes[4 * x + 0] = static_cast<uint8_t>(b[2]);
        bytes[4 * x + 1] = static_cast<uint8_t>(b[1]);
        bytes[4 * x + 2] = static_cast<uint8_t>(b[0]);
        bytes[4 * x + 3] = static_cast<uint8_t>(b[3]);
    }
}

// A vector of neighbouring pixels at a time, the plain form for the pixels
// past the last whole vector (and on targets without vectors).
void BytesToPixels(const uint8_t* bytes, float* pixels, int32_t count)
{
    int32_t x = 0;
    if constexpr (has_vectors) {
        const hn::ScalableTag<float> d;
        const hn::RebindToUnsigned<decltype(d)> du;
        const auto n = static_cast<int32_t>(hn::Lanes(d));
        for (; x + n <= count; x += n) {
            const auto p = PixelsOfBytes(d, hn::LoadU(du, reinterpret_cast<const uint32_t*>(bytes + 4 * x)));
            hn::StoreInterleaved4(p.r, p.g, p.b, p.a, d, pixels + 4 * x);
        }
    }
    PlainBytesToPixels(bytes + 4 * x, pixels + 4 * x, count - x);
}

void PixelsToBytes(const float* pixels, uint8_t* bytes, int32_t count)
{
    int32_t x = 0;
    if constexpr (has_vectors) {
        const hn::ScalableTag<float> d;
        const hn::RebindToUnsigned<decltype(d)> du;
        const auto n = static_cast<int32_t>(hn::Lanes(d));
        for (; x + n <= count; x += n) {
            hn::Vec<decltype(d)> r, g, b, a;
            hn::LoadInterleaved4(d, pixels + 4 * x, r, g, b, a);
            hn::StoreU(BytesOfPixels(d, r, g, b, a), du, reinterpret_cast<uint32_t*>(bytes + 4 * x));
        }
    }
    PlainPixelsToBytes(pixels + 4 * x, bytes + 4 * x, count - x);
}

// The alpha of a row of pixels, as BytesToPixels gives it.
void AlphaOfBytes(const uint8_t* bytes, float* alpha, int32_t count)
{
    int32_t x = 0;
    if constexpr (has_vectors) {
        const hn::ScalableTag<float> d;
        const hn::RebindToUnsigned<decltype(d)> du;
        const hn::RebindToSigned<decltype(d)> di;
        const auto n = static_cast<int32_t>(hn::Lanes(d));
        for (; x + n <= count; x += n) {
            const auto packed = hn::LoadU(du, reinterpret_cast<const uint32_t*>(bytes + 4 * x));
            const auto a = hn::ConvertTo(d, hn::BitCast(di, hn::ShiftRight<24>(packed)));
            hn::StoreU(hn::Mul(a, hn::Set(d, channel_per_byte)), d, alpha + x);
        }
    }
    for (; x < count; ++x) alpha[x] = channel_from_byte(bytes[4 * x + 3]);
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {

HWY_EXPORT(BytesToPixels);
HWY_EXPORT(PixelsToBytes);
HWY_EXPORT(AlphaOfBytes);

void pixels_from_bytes(const uint8_t* bytes, float* pixels, int32_t count)
{
    HWY_DYNAMIC_DISPATCH(BytesToPixels)(bytes, pixels, count);
}

void pixels_to_bytes(const float* pixels, uint8_t* bytes, int32_t count)
{
    HWY_DYNAMIC_DISPATCH(PixelsToBytes)(pixels, bytes, count);
}

void alpha_from_bytes(const uint8_t* bytes, float* alpha, int32_t count)
{
    HWY_DYNAMIC_DISPATCH(AlphaOfBytes)(bytes, alpha, count);
}

} // namespace brimbox
#endif // HWY_ONCE
