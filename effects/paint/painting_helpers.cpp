#include "effects/paint/painting_helpers.h"

#include <algorithm>
#include <cmath>

#include "toolkit/colour.h"

namespace brimbox {

namespace {

// v clamped into 0..1 (NaN as 0), then trunc(v x 255 + 0.5) in single precision.
inline uint32_t quantise(float v) { return static_cast<uint32_t>(clamp01(v) * 255.0f + 0.5f); }

} // namespace

template <class Sum>
IntegralTables<Sum> build_integral_tables(const Image& image)
{
    IntegralTables<Sum> t;
    t.width = image.width;
    t.height = image.height;
    const size_t stride = static_cast<size_t>(image.width) + 1u;
    const size_t cells = stride * (static_cast<size_t>(image.height) + 1u);
    t.red = Buffer<Sum>(cells, false);
    t.green = Buffer<Sum>(cells, false);
    t.blue = Buffer<Sum>(cells, false);
    t.luma = Buffer<Sum>(cells, false);
    t.luma_squared = Buffer<uint64_t>(cells, false);
    // Row 0 is zero; every other row starts with a zero in column 0 and the
    // rest is written below, so no entry is left unset.
    std::fill_n(t.red.data(), stride, Sum{0});
    std::fill_n(t.green.data(), stride, Sum{0});
    std::fill_n(t.blue.data(), stride, Sum{0});
    std::fill_n(t.luma.data(), stride, Sum{0});
    std::fill_n(t.luma_squared.data(), stride, uint64_t{0});
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t above = static_cast<size_t>(y) * stride;
        const size_t here = above + stride;
        t.red[here] = t.green[here] = t.blue[here] = t.luma[here] = Sum{0};
        t.luma_squared[here] = 0;
        Sum r_run = 0, g_run = 0, b_run = 0, l_run = 0;
        uint64_t l2_run = 0;
        const float* px = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, px += 4) {
            const uint32_t l = quantise(luma(px[0], px[1], px[2]));
            r_run += quantise(px[0]);
            g_run += quantise(px[1]);
            b_run += quantise(px[2]);
            l_run += l;
            l2_run += uint64_t{l} * uint64_t{l};
            const size_t i = static_cast<size_t>(x) + 1u;
            t.red[here + i] = t.red[above + i] + r_run;
            t.green[here + i] = t.green[above + i] + g_run;
            t.blue[here + i] = t.blue[above + i] + b_run;
            t.luma[here + i] = t.luma[above + i] + l_run;
            t.luma_squared[here + i] = t.luma_squared[above + i] + l2_run;
        }
    }
    return t;
}

template IntegralTables<uint32_t> build_integral_tables<uint32_t>(const Image&);
template IntegralTables<uint64_t> build_integral_tables<uint64_t>(const Image&);

template <class Sum>
void kuwahara_smooth_with(Image& image, int32_t radius)
{
    if (radius < 1 || image.width <= 0 || image.height <= 0) return;
    const IntegralTables<Sum> t = build_integral_tables<Sum>(image);
    const int64_t w = image.width;
    const int64_t h = image.height;
    // From the picture's larger side on, every quadrant already reaches the
    // borders, so a larger radius changes nothing; limiting it keeps the
    // corner arithmetic far from overflow.
    const int64_t r = std::min<int64_t>(radius, std::max(w, h));
    parallel_for(image.height, [&](int32_t y) {
        float* px = image.row(y);
        for (int64_t x = 0; x < w; ++x, px += 4) {
            float acc_r = 0.0f, acc_g = 0.0f, acc_b = 0.0f, acc_w = 0.0f;
            // Quadrants in order: top left, top right, bottom left, bottom right.
            for (int quadrant = 0; quadrant < 4; ++quadrant) {
                const bool right = (quadrant & 1) != 0;
                const bool below = (quadrant & 2) != 0;
                const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(right ? x : x - r, 0));
                const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(right ? x + r : x, w - 1));
                const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(below ? y : y - r, 0));
                const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(below ? y + r : y, h - 1));
                const int64_t count = (int64_t{x1} - x0 + 1) * (int64_t{y1} - y0 + 1);
                const double n = static_cast<double>(std::max<int64_t>(count, 1));
                const double m = box_sum(t.luma.data(), t.width, x0, y0, x1, y1) / n;
                const double m2 = box_sum(t.luma_squared.data(), t.width, x0, y0, x1, y1) / n;
                const float v = static_cast<float>((m2 - m * m) * (1.0 / 65025.0)) + 0.00001f;
                const float k = (v * v) * (v * v);
                const float mean_r =
                    static_cast<float>((box_sum(t.red.data(), t.width, x0, y0, x1, y1) / n) * (1.0 / 255.0));
                const float mean_g =
                    static_cast<float>((box_sum(t.green.data(), t.width, x0, y0, x1, y1) / n) * (1.0 / 255.0));
                const float mean_b =
                    static_cast<float>((box_sum(t.blue.data(), t.width, x0, y0, x1, y1) / n) * (1.0 / 255.0));
                acc_r = acc_r + mean_r / k;
                acc_g = acc_g + mean_g / k;
                acc_b = acc_b + mean_b / k;
                acc_w = acc_w + 1.0f / k;
            }
            const float a = px[3];
            px[0] = std::min(acc_r / acc_w, a);
            px[1] = std::min(acc_g / acc_w, a);
            px[2] = std::min(acc_b / acc_w, a);
        }
    });
}

template void kuwahara_smooth_with<uint32_t>(Image&, int32_t);
template void kuwahara_smooth_with<uint64_t>(Image&, int32_t);

void kuwahara_smooth(Image& image, int32_t radius)
{
    if (int64_t{image.width} * int64_t{image.height} <= narrow_table_pixel_limit)
        kuwahara_smooth_with<uint32_t>(image, radius);
    else
        kuwahara_smooth_with<uint64_t>(image, radius);
}

FloatBuffer edge_magnitude(const Image& image)
{
    const int32_t w = image.width;
    const int32_t h = image.height;
    const size_t pixels = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0u;
    FloatBuffer edges(pixels, false);
    if (pixels == 0) return edges;
    // The luma of every pixel once, so the operator reads nine floats instead
    // of computing nine lumas per pixel (same expression, same values).
    FloatBuffer lumas(pixels, false);
    parallel_for(h, [&](int32_t y) {
        const float* px = image.row(y);
        float* out = lumas.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) out[x] = luma(px[4 * x], px[4 * x + 1], px[4 * x + 2]);
    });
    parallel_for(h, [&](int32_t y) {
        const size_t row = static_cast<size_t>(w);
        const float* up = lumas.data() + static_cast<size_t>(std::max(y - 1, 0)) * row;
        const float* mid = lumas.data() + static_cast<size_t>(y) * row;
        const float* down = lumas.data() + static_cast<size_t>(std::min(y + 1, h - 1)) * row;
        float* out = edges.data() + static_cast<size_t>(y) * row;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t l = std::max(x - 1, 0);
            const int32_t r = std::min(x + 1, w - 1);
            const float gx = ((up[r] + 2.0f * mid[r]) + down[r]) - ((up[l] + 2.0f * mid[l]) + down[l]);
            const float gy = ((down[l] + 2.0f * down[x]) + down[r]) - ((up[l] + 2.0f * up[x]) + up[r]);
            out[x] = std::sqrt(gx * gx + gy * gy);
        }
    });
    return edges;
}

} // namespace brimbox
