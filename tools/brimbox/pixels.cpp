#include "pixels.h"

#include <algorithm>

namespace brimbox_cli {

Frame::Frame(int32_t w, int32_t h)
    : width(w), height(h), bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0)
{
}

// Integer arithmetic throughout: round-half-up of an exact quotient. For the
// premultiply no tie can occur (c × a / 255 is never an odd multiple of 1/2).
uint8_t premultiply(uint8_t colour, uint8_t alpha)
{
    return static_cast<uint8_t>((2u * colour * alpha + 255u) / 510u);
}

uint8_t unpremultiply(uint8_t colour, uint8_t alpha)
{
    if (alpha == 0) return 0;
    const unsigned straight = (510u * colour + alpha) / (2u * alpha);
    return static_cast<uint8_t>(std::min(straight, 255u));
}

namespace {

// Colour bytes 0 to 2 of each pixel through `convert`; opaque pixels stay as they are either way.
template <uint8_t (*convert)(uint8_t, uint8_t)> void convert_colours(uint8_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        const uint8_t a = pixels[3];
        if (a == 255) continue;
        pixels[0] = convert(pixels[0], a);
        pixels[1] = convert(pixels[1], a);
        pixels[2] = convert(pixels[2], a);
    }
}

} // namespace

void premultiply_pixels(uint8_t* pixels, size_t count) { convert_colours<premultiply>(pixels, count); }

void unpremultiply_pixels(uint8_t* pixels, size_t count) { convert_colours<unpremultiply>(pixels, count); }

Frame frame_from_rgba8(int32_t width, int32_t height, const uint8_t* rgba)
{
    Frame frame(width, height);
    uint8_t* out = frame.bgra.data();
    for (size_t i = 0, n = frame.pixel_count(); i < n; ++i, rgba += 4, out += 4) {
        out[0] = rgba[2];
        out[1] = rgba[1];
        out[2] = rgba[0];
        out[3] = rgba[3];
    }
    premultiply_pixels(frame.bgra.data(), frame.pixel_count());
    return frame;
}

namespace {

constexpr uint64_t max16 = 65535;

// round(a × 255 / 65535)
uint8_t alpha_from_16(uint64_t a)
{
    return static_cast<uint8_t>((510 * a + max16) / (2 * max16));
}

// round(c × a × 255 / 65535²), straight from the 16-bit samples so that no
// intermediate 8-bit rounding adds its error; never above alpha_from_16(a).
uint8_t premultiply_16(uint64_t c, uint64_t a)
{
    return static_cast<uint8_t>((510 * c * a + max16 * max16) / (2 * max16 * max16));
}

} // namespace

Frame frame_from_rgba16(int32_t width, int32_t height, const uint16_t* rgba)
{
    Frame frame(width, height);
    uint8_t* out = frame.bgra.data();
    for (size_t i = 0, n = frame.pixel_count(); i < n; ++i, rgba += 4, out += 4) {
        const uint64_t a = rgba[3];
        out[0] = premultiply_16(rgba[2], a);
        out[1] = premultiply_16(rgba[1], a);
        out[2] = premultiply_16(rgba[0], a);
        out[3] = alpha_from_16(a);
    }
    return frame;
}

std::vector<uint8_t> rgba8_from_frame(const Frame& frame)
{
    std::vector<uint8_t> rgba(frame.bgra.size());
    const uint8_t* in = frame.bgra.data();
    uint8_t* out = rgba.data();
    for (size_t i = 0, n = frame.pixel_count(); i < n; ++i, in += 4, out += 4) {
        const uint8_t a = in[3];
        out[0] = unpremultiply(in[2], a);
        out[1] = unpremultiply(in[1], a);
        out[2] = unpremultiply(in[0], a);
        out[3] = a;
    }
    return rgba;
}

} // namespace brimbox_cli
