#include "toolkit/sampling.h"

#include <cmath>

namespace brimbox {

namespace {

// Samples per output pixel along one axis: ceil(scale), at least 1. Scales are
// at most the source size, so the ceiling fits an int32.
int32_t samples_per_axis(float scale)
{
    const int32_t n = ceil_to_int(scale);
    return n > 1 ? n : 1;
}

} // namespace

Image resize_area(const Image& src, int32_t w, int32_t h)
{
    const int32_t out_w = w > 1 ? w : 1;
    const int32_t out_h = h > 1 ? h : 1;
    Image out = Image::uninitialised(out_w, out_h);
    const float sx = static_cast<float>(src.width) / static_cast<float>(out_w);
    const float sy = static_cast<float>(src.height) / static_cast<float>(out_h);
    const int32_t nx = samples_per_axis(sx);
    const int32_t ny = samples_per_axis(sy);
    const float fnx = static_cast<float>(nx);
    const float fny = static_cast<float>(ny);
    const float samples = static_cast<float>(int64_t{nx} * int64_t{ny});
    parallel_for(out_h, [&](int32_t j) {
        float* row = out.row(j);
        for (int32_t i = 0; i < out_w; ++i) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t k = 0; k < ny; ++k) {
                const float py = ((static_cast<float>(k) + 0.5f) / fny + static_cast<float>(j)) * sy - 0.5f;
                for (int32_t l = 0; l < nx; ++l) {
                    const float px = ((static_cast<float>(l) + 0.5f) / fnx + static_cast<float>(i)) * sx - 0.5f;
                    const Rgba s = sample_bilinear(src, px, py);
                    sum[0] = sum[0] + s.r;
                    sum[1] = sum[1] + s.g;
                    sum[2] = sum[2] + s.b;
                    sum[3] = sum[3] + s.a;
                }
            }
            for (int c = 0; c < 4; ++c) row[4 * i + c] = sum[c] / samples;
        }
    });
    return out;
}

} // namespace brimbox
