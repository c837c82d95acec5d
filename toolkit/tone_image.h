// The per-pixel colour pass over a whole image, written once.
#pragma once

#include <cstdint>

#include "toolkit/colour.h"
#include "toolkit/image.h"
#include "toolkit/parallel.h"

namespace brimbox {

// Rows in parallel: make_row_op(y) is called once per row and gives the row's
// op(colour, x) -> Rgb (it may keep state along the row, such as a noise
// cache), which tone_pixel runs on the straight colour of every pixel:
// transparent pixels are skipped and alpha is kept.
template <class MakeRowOp>
void tone_rows(Image& image, const MakeRowOp& make_row_op)
{
    parallel_for(image.height, [&](int32_t y) {
        auto op = make_row_op(y);
        float* px = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, px += 4)
            tone_pixel(px, [&](Rgb colour) { return op(colour, x); });
    });
}

// op(colour, x, y) -> Rgb on every pixel, as tone_rows.
template <class Op>
void tone_image(Image& image, const Op& op)
{
    tone_rows(image, [&op](int32_t y) { return [&op, y](Rgb colour, int32_t x) { return op(colour, x, y); }; });
}

} // namespace brimbox
