#include "effects/light/glow.h"

#include <algorithm>
#include <vector>

#include "toolkit/sampling.h"

namespace brimbox {

int32_t glow_downscale(int32_t width)
{
    if (width > 1400) return 4;
    if (width > 500) return 2;
    return 1;
}

Image bright_pass(const Image& src, float threshold, int32_t factor)
{
    Image out = resize_area(src, src.width / factor, src.height / factor);
    const float knee = std::max((1.0f - threshold) * 0.6f, 0.05f);
    parallel_for(out.height, [&](int32_t y) {
        float* px = out.row(y);
        for (int32_t x = 0; x < out.width; ++x, px += 4) {
            const float t = clamp01((luma(px[0], px[1], px[2]) - threshold) / knee);
            const float weight = smoothstep(t);
            px[0] = px[0] * weight;
            px[1] = px[1] * weight;
            px[2] = px[2] * weight;
        }
    });
    return out;
}

void screen_glow(Image& dst, const Image& glow, float strength, const Rgb& tint)
{
    const float sx = static_cast<float>(glow.width) / static_cast<float>(dst.width);
    const float sy = static_cast<float>(glow.height) / static_cast<float>(dst.height);
    // Every row reads the glow at the same column positions: work them out once.
    std::vector<AxisSample> columns(static_cast<size_t>(dst.width));
    for (int32_t x = 0; x < dst.width; ++x)
        columns[static_cast<size_t>(x)] = axis_sample((static_cast<float>(x) + 0.5f) * sx - 0.5f, glow.width);
    parallel_for(
        dst.height, [&] { return scratch_line(static_cast<size_t>(dst.width) * 4u); },
        [&](int32_t y, FloatBuffer& glow_row) {
            const AxisSample row = axis_sample((static_cast<float>(y) + 0.5f) * sy - 0.5f, glow.height);
            sample_row(glow, columns.data(), dst.width, row, glow_row.data());
            const float* g = glow_row.data();
            float* px = dst.row(y);
            for (int32_t x = 0; x < dst.width; ++x, px += 4, g += 4) {
                const float vr = clamp01((g[0] * strength) * tint.r);
                const float vg = clamp01((g[1] * strength) * tint.g);
                const float vb = clamp01((g[2] * strength) * tint.b);
                px[0] = 1.0f - (1.0f - px[0]) * (1.0f - vr);
                px[1] = 1.0f - (1.0f - px[1]) * (1.0f - vg);
                px[2] = 1.0f - (1.0f - px[2]) * (1.0f - vb);
            }
        });
}

} // namespace brimbox
