// An opaque sheet to lay rendered frames and labels on: the contact sheet and
// the strips of the demo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pixels.h"

namespace brimbox_cli {

struct Colour {
    uint8_t r, g, b;
};

struct Canvas {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgba; // straight, always opaque

    Canvas(int32_t w, int32_t h, Colour background);

    void fill(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
    // Each font pixel becomes a scale × scale square; (x, y) is the top left.
    void text(int32_t x, int32_t y, std::string_view text, int scale, Colour colour);
    // The frame reduced by `shrink` (each output pixel averages a shrink × shrink
    // block) and laid over a checkerboard, so that transparency shows.
    void place(const Frame& frame, int32_t x, int32_t y, int shrink);
};

int32_t text_width(std::string_view text, int scale);

} // namespace brimbox_cli
