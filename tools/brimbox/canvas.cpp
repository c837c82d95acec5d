/*
 * Draws into a byte buffer of four channels per pixel, row after row from the top. The constructor
 * sets the alpha bytes to 255 and the drawing code then writes only the three colour bytes, so the
 * sheet stays opaque. Text is built from small filled squares and so shares the clipping of the
 * rectangle fill, while frames are averaged down and blended over a checkerboard with their own
 * bounds test. Later calls paint over earlier ones, so labels meant to lie on a frame must be
 * drawn after it.
 */
#include "canvas.h"

#include <algorithm>

#include "font.h"

namespace brimbox_cli {

Canvas::Canvas(int32_t w, int32_t h, Colour background)
    : width(w), height(h), rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255)
{
    fill(0, 0, w, h, background);
}

void Canvas::fill(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour)
{
    // Clipping both corners first lets callers pass rectangles partly or wholly off the sheet.
    // With x = -3 and w = 5 the columns drawn are 0 and 1; a rectangle fully outside leaves an
    // empty range, and the loops do nothing.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    for (int32_t row = y0; row < y1; ++row) {
        uint8_t* p = rgba.data() + (static_cast<size_t>(row) * width + x0) * 4;
        for (int32_t column = x0; column < x1; ++column, p += 4) p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
    }
}

void Canvas::text(int32_t x, int32_t y, std::string_view text, int scale, Colour colour)
{
    // The leftmost font column is the highest of the glyph_width bits in a row, hence the reversed
    // shift. The captured x is the parameter itself, moved on after each character, so text runs
    // on in one line without wrapping.
    for_each_character(text, [&](char32_t c) {
        const uint8_t* rows = glyph_rows(c);
        for (int gy = 0; gy < glyph_height; ++gy)
            for (int gx = 0; gx < glyph_width; ++gx)
                if (rows[gy] & (1 << (glyph_width - 1 - gx)))
                    fill(x + gx * scale, y + gy * scale, scale, scale, colour);
        x += glyph_advance * scale;
    });
}

int32_t text_width(std::string_view text, int scale)
{
    int32_t characters = 0;
    for_each_character(text, [&](char32_t) { ++characters; });
    // The advance of the last character counts one font pixel less, so the blank column after it
    // does not push centred or right-aligned text off. Empty text would otherwise come out
    // negative.
    return characters == 0 ? 0 : (characters * glyph_advance - 1) * scale;
}

void Canvas::place(const Frame& frame, int32_t x, int32_t y, int shrink)
{
    // shrink must be at least 1. Whole blocks only are used: a width of 1921 with shrink 4 gives
    // 480 pixels, and the last source column is left out.
    const int32_t w = frame.width / shrink, h = frame.height / shrink;
    const float block = static_cast<float>(shrink * shrink);
    for (int32_t ty = 0; ty < h; ++ty) {
        for (int32_t tx = 0; tx < w; ++tx) {
            const int32_t cx = x + tx, cy = y + ty;
            if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
            float sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < shrink; ++dy) {
                const uint8_t* p = frame.bgra.data() +
                                   (static_cast<size_t>(ty * shrink + dy) * frame.width + tx * shrink) * 4;
                for (int dx = 0; dx < shrink; ++dx, p += 4)
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
            }
            // The squares are 8 output pixels wide and counted from the frame's own corner, so the
            // pattern looks the same wherever the frame is placed.
            const uint8_t check = ((tx / 8 + ty / 8) % 2) ? 150 : 105;
            const float uncovered = 1.0f - sum[3] / (block * 255.0f);
            uint8_t* out = rgba.data() + (static_cast<size_t>(cy) * width + cx) * 4;
            // Premultiplied colour over the opaque checkerboard.
            for (int k = 0; k < 3; ++k) {
                // The frame stores B, G, R and the sheet R, G, B, hence 2 - k. The colour is
                // already multiplied by alpha, so only the background needs weighting. For shrink
                // 2 with two opaque white and two clear pixels, the sum is 510: 127.5 of colour
                // plus 105 x 0.5 of a dark square gives 180.
                const float v = sum[2 - k] / block + check * uncovered;
                out[k] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
            }
        }
    }
}

} // namespace brimbox_cli
