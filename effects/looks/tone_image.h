// Per-pixel colour passes of the film looks and the curves they share.
#pragma once

#include <cstdint>

#include "toolkit/colour.h"
#include "toolkit/image.h"

namespace brimbox {

// Runs op(colour, x, y) -> Rgb on the straight colour of every pixel, rows in
// parallel; transparent pixels are skipped and alpha is kept (see tone_pixel).
template <class Op>
void tone_image(Image& image, const Op& op)
{
    parallel_for(image.height, [&](int32_t y) {
        float* px = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, px += 4)
            tone_pixel(px, [&](Rgb colour) { return op(colour, x, y); });
    });
}

// Contrast S-curve through (0.5, 0.5): 2u² below the middle, mirrored above.
inline float s_curve(float u)
{
    if (u < 0.5f) return 2.0f * u * u;
    return 1.0f - 2.0f * (1.0f - u) * (1.0f - u);
}

// Smooth 0..1 step (3 - 2t)t², multiplied left to right.
inline float smooth_weight(float t) { return (3.0f - 2.0f * t) * t * t; }

} // namespace brimbox
