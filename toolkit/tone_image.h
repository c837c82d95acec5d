// The per-pixel colour pass, written once: over a whole working image, or as
// the row op of the render road's fused per-pixel form (pixels_in_place).
#pragma once

#include <cstdint>

#include "toolkit/colour.h"
#include "toolkit/image.h"
#include "toolkit/parallel.h"

namespace brimbox {

// make_row_op(y) is called once per row and gives the row's op(colour, x) ->
// Rgb (it may keep state along the row, such as a noise cache). The result
// gives, for row y, an op(px, x) that runs tone_pixel with it on the four
// premultiplied floats at px: transparent pixels are skipped, alpha is kept.
template <class MakeRowOp>
auto toned_rows(const MakeRowOp& make_row_op)
{
    return [make_row_op](int32_t y) {
        return [op = make_row_op(y)](float* px, int32_t x) mutable {
            tone_pixel(px, [&](Rgb colour) { return op(colour, x); });
        };
    };
}

// toned_rows for an op(colour, x, y) -> Rgb that keeps no state along a row.
template <class Op>
auto toned_pixels(const Op& op)
{
    return toned_rows([op](int32_t y) { return [op, y](Rgb colour, int32_t x) { return op(colour, x, y); }; });
}

// Rows of the image in parallel, each pixel through toned_rows(make_row_op).
template <class MakeRowOp>
void tone_rows(Image& image, const MakeRowOp& make_row_op)
{
    const auto rows = toned_rows(make_row_op);
    parallel_for(image.height, [&](int32_t y) {
        auto op = rows(y);
        float* px = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, px += 4) op(px, x);
    });
}

// op(colour, x, y) -> Rgb on every pixel, as tone_rows.
template <class Op>
void tone_image(Image& image, const Op& op)
{
    tone_rows(image, [&op](int32_t y) { return [&op, y](Rgb colour, int32_t x) { return op(colour, x, y); }; });
}

} // namespace brimbox
