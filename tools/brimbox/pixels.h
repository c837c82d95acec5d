// Host frames and the conversions between straight alpha (PNG files, raw
// video) and the premultiplied bytes the library works on.
#pragma once

#include <cstdint>
#include <vector>

#include "framewick_brimbox.h"
#include "hosts/straight_alpha.h"

namespace brimbox_cli {

// A premultiplied B, G, R, A frame without row padding.
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;

    Frame() = default;
    Frame(int32_t w, int32_t h);
    HostFrame host() { return HostFrame{bgra.data(), width, height, 4 * width, 0}; }
    size_t pixel_count() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

using brimbox_hosts::premultiply;
using brimbox_hosts::unpremultiply;

// In place over B, G, R, A (or R, G, B, A) quadruplets: the colour bytes change, alpha stays.
void premultiply_pixels(uint8_t* pixels, size_t count);
void unpremultiply_pixels(uint8_t* pixels, size_t count);

// From straight R, G, B, A rows of 8 or 16 bits (16-bit samples in host order).
Frame frame_from_rgba8(int32_t width, int32_t height, const uint8_t* rgba);
Frame frame_from_rgba16(int32_t width, int32_t height, const uint16_t* rgba);
// Straight R, G, B, A, 8 bits.
std::vector<uint8_t> rgba8_from_frame(const Frame& frame);

} // namespace brimbox_cli
