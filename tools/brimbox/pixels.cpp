/*
 * Turns straight R, G, B, A pictures into premultiplied B, G, R, A frames and back. The 8-bit
 * paths go through convert_pixels, while 16-bit samples are scaled and premultiplied here in
 * integer arithmetic. A source buffer must hold four samples for each pixel of the given width and
 * height.
 */
#include "pixels.h"

#include <algorithm>

namespace brimbox_cli {

// Both sides are widened before multiplying, since 32768 × 32768 × 4 does not fit in 32 bits.
Frame::Frame(int32_t w, int32_t h)
    : width(w), height(h), bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0)
{
}

void premultiply_pixels(uint8_t* pixels, size_t count)
{
    brimbox_hosts::convert_pixels(pixels, pixels, count, brimbox_hosts::premultiplied, false);
}

void unpremultiply_pixels(uint8_t* pixels, size_t count)
{
    brimbox_hosts::convert_pixels(pixels, pixels, count, brimbox_hosts::straight, false);
}

Frame frame_from_rgba8(int32_t width, int32_t height, const uint8_t* rgba)
{
    Frame frame(width, height);
    brimbox_hosts::convert_pixels(rgba, frame.bgra.data(), frame.pixel_count(), brimbox_hosts::premultiplied, true);
    return frame;
}

namespace {

constexpr uint64_t max16 = 65535;

// round(a × 255 / 65535)
uint8_t alpha_from_16(uint64_t a)
{
    // Adding half the divisor makes the truncating division round to nearest: 128 gives 0, 129
    // gives 1.
    return static_cast<uint8_t>((510 * a + max16) / (2 * max16));
}

// round(c × a × 255 / 65535²), straight from the 16-bit samples so that no
// intermediate 8-bit rounding adds its error; never above alpha_from_16(a).
uint8_t premultiply_16(uint64_t c, uint64_t a)
{
    // The numerator stays below 2^41, so 64 bits are needed and are enough.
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
    brimbox_hosts::convert_pixels(frame.bgra.data(), rgba.data(), frame.pixel_count(), brimbox_hosts::straight, true);
    return rgba;
}

} // namespace brimbox_cli
