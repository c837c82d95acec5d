#include "toolkit/sampling.h"

#include <cmath>
#include <vector>

namespace brimbox {

namespace {

// Samples per output pixel along one axis: ceil(scale), at least 1. Scales are
// at most the source size, so the ceiling fits an int32.
int32_t samples_per_axis(float scale)
{
    const int32_t n = ceil_to_int(scale);
    return n > 1 ? n : 1;
}

// The sample positions of every output column (or row) along one axis, worked
// out once: they depend only on the output index and the sample index.
std::vector<AxisSample> sample_grid(int32_t out_size, int32_t samples, float scale, int32_t src_size)
{
    std::vector<AxisSample> grid(static_cast<size_t>(out_size) * static_cast<size_t>(samples));
    const float n = static_cast<float>(samples);
    for (int32_t i = 0; i < out_size; ++i)
        for (int32_t l = 0; l < samples; ++l) {
            const float pos = ((static_cast<float>(l) + 0.5f) / n + static_cast<float>(i)) * scale - 0.5f;
            grid[static_cast<size_t>(i) * samples + l] = axis_sample(pos, src_size);
        }
    return grid;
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
    const std::vector<AxisSample> xs = sample_grid(out_w, nx, sx, src.width);
    const std::vector<AxisSample> ys = sample_grid(out_h, ny, sy, src.height);
    const float samples = static_cast<float>(int64_t{nx} * int64_t{ny});
    parallel_for(out_h, [&](int32_t j) {
        float* row = out.row(j);
        const AxisSample* row_samples = ys.data() + static_cast<size_t>(j) * ny;
        for (int32_t i = 0; i < out_w; ++i) {
            const AxisSample* column_samples = xs.data() + static_cast<size_t>(i) * nx;
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t k = 0; k < ny; ++k)
                for (int32_t l = 0; l < nx; ++l) {
                    const Rgba s = blend_bilinear(src, column_samples[l], row_samples[k]);
                    sum[0] = sum[0] + s.r;
                    sum[1] = sum[1] + s.g;
                    sum[2] = sum[2] + s.b;
                    sum[3] = sum[3] + s.a;
                }
            for (int c = 0; c < 4; ++c) row[4 * i + c] = sum[c] / samples;
        }
    });
    return out;
}

} // namespace brimbox
