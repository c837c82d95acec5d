#include "toolkit/box_blur.h"

#include <algorithm>
#include <cstring>

namespace brimbox {

namespace {

// Columns are blurred in groups of this many pixels: the group is copied into a
// scratch block whose rows are contiguous, so the vertical pass reads memory in
// order instead of one float per cache line. Each column still gets exactly the
// arithmetic of its own sliding window.
constexpr int32_t column_group = 16;

int64_t limited_radius(int32_t radius, int32_t count)
{
    return std::clamp<int64_t>(radius, 0, 4 * int64_t{count});
}

// The sliding window over `count` samples spaced `stride` floats apart, each
// sample holding `lanes` independent floats (4 channels, or 4 channels of
// several columns). Every lane gets the same steps in the same order.
template <int32_t MaxLanes>
void slide_window(const float* src, float* dst, int32_t count, size_t stride, int32_t lanes, int64_t r)
{
    const int64_t last = count - 1;
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    float sum[MaxLanes] = {};
    for (int64_t j = -r; j <= r; ++j) {
        const float* s = src + static_cast<size_t>(std::min(last, std::max<int64_t>(0, j))) * stride;
        for (int32_t l = 0; l < lanes; ++l) sum[l] = sum[l] + s[l];
    }
    for (int64_t k = 0; k <= last; ++k) {
        float* d = dst + static_cast<size_t>(k) * stride;
        const float* entering = src + static_cast<size_t>(std::min(last, k + r + 1)) * stride;
        const float* leaving = src + static_cast<size_t>(std::max<int64_t>(0, k - r)) * stride;
        for (int32_t l = 0; l < lanes; ++l) {
            d[l] = sum[l] * inv;
            sum[l] = sum[l] + (entering[l] - leaving[l]);
        }
    }
}

void horizontal_pass(Image& image, int32_t radius)
{
    const int64_t r = limited_radius(radius, image.width);
    const size_t row_floats = static_cast<size_t>(image.width) * 4u;
    parallel_for(
        image.height, [&] { return scratch_line(row_floats); },
        [&](int32_t y, FloatBuffer& line) {
            float* row = image.row(y);
            slide_window<4>(row, line.data(), image.width, 4, 4, r);
            std::memcpy(row, line.data(), row_floats * sizeof(float));
        });
}

void vertical_pass(Image& image, int32_t radius)
{
    const int64_t r = limited_radius(radius, image.height);
    const int32_t groups = image.width / column_group + (image.width % column_group != 0 ? 1 : 0);
    const size_t block_floats = static_cast<size_t>(image.height) * column_group * 4u;
    struct Lines {
        FloatBuffer in, out;
    };
    parallel_for(
        groups, [&] { return Lines{scratch_line(block_floats), scratch_line(block_floats)}; },
        [&](int32_t group, Lines& lines) {
            const int32_t x0 = group * column_group;
            const int32_t columns = std::min(column_group, image.width - x0);
            const size_t lane_floats = static_cast<size_t>(columns) * 4u;
            for (int32_t y = 0; y < image.height; ++y)
                std::memcpy(lines.in.data() + static_cast<size_t>(y) * lane_floats, image.pixel(x0, y),
                            lane_floats * sizeof(float));
            slide_window<column_group * 4>(lines.in.data(), lines.out.data(), image.height, lane_floats,
                                           static_cast<int32_t>(lane_floats), r);
            for (int32_t y = 0; y < image.height; ++y)
                std::memcpy(image.pixel(x0, y), lines.out.data() + static_cast<size_t>(y) * lane_floats,
                            lane_floats * sizeof(float));
        });
}

} // namespace

int32_t box_pass_radius(float r) { return round_to_int(r * 0.579999983f); }

void box_blur_line(const float* src, float* dst, int32_t count, int32_t stride, int32_t radius)
{
    if (count <= 0) return;
    slide_window<4>(src, dst, count, static_cast<size_t>(stride), 4, limited_radius(radius, count));
}

void box_blur(Image& image, float rx, float ry)
{
    if (image.width <= 0 || image.height <= 0) return;
    const int32_t h = box_pass_radius(rx);
    const int32_t v = box_pass_radius(ry);
    for (int pass = 0; pass < 3; ++pass) {
        if (h > 0) horizontal_pass(image, h);
        if (v > 0) vertical_pass(image, v);
    }
}

} // namespace brimbox
