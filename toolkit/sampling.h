// Reading an image between its pixels, and resizing by area averaging.
#pragma once

#include <cstdint>

#include "toolkit/image.h"

namespace brimbox {

// Bilinear colour at (x, y); outside the image the edge pixels extend without
// limit, and a NaN position reads as 0. The image must hold at least one pixel.
inline Rgba sample_bilinear(const Image& image, float x, float y)
{
    const float max_x = static_cast<float>(image.width - 1);
    const float max_y = static_cast<float>(image.height - 1);
    float cx = x >= 0.0f ? x : 0.0f;
    float cy = y >= 0.0f ? y : 0.0f;
    cx = cx < max_x ? cx : max_x;
    cy = cy < max_y ? cy : max_y;
    // cx lies in 0..width-1 here; the second limit guards widths beyond 2^24,
    // where width-1 may round up as a float.
    int32_t ix = static_cast<int32_t>(cx);
    int32_t iy = static_cast<int32_t>(cy);
    ix = ix < image.width ? ix : image.width - 1;
    iy = iy < image.height ? iy : image.height - 1;
    const float fx = cx - static_cast<float>(ix);
    const float fy = cy - static_cast<float>(iy);
    const int32_t ix1 = ix + 1 < image.width ? ix + 1 : image.width - 1;
    const int32_t iy1 = iy + 1 < image.height ? iy + 1 : image.height - 1;
    const float* p00 = image.pixel(ix, iy);
    const float* p10 = image.pixel(ix1, iy);
    const float* p01 = image.pixel(ix, iy1);
    const float* p11 = image.pixel(ix1, iy1);
    float out[4];
    for (int c = 0; c < 4; ++c) {
        const float top = p00[c] + (p10[c] - p00[c]) * fx;
        const float bottom = p01[c] + (p11[c] - p01[c]) * fx;
        out[c] = top + (bottom - top) * fy;
    }
    return {out[0], out[1], out[2], out[3]};
}

// A new image of max(w, 1) x max(h, 1) pixels, each the mean of a grid of
// ceil(source/target) bilinear samples per axis over the area it covers.
Image resize_area(const Image& src, int32_t w, int32_t h);

} // namespace brimbox
