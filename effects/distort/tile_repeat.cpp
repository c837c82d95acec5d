// Tile Repeat: The picture several times side by side, mirrored so that the copies meet.
#include <algorithm>

#include "effects/distort/distort.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

const ParamDesc tile_repeat_params[4] = {
    {"across", "Across", 1, 12, 3, 1, unit_none},
    {"down", "Down", 1, 12, 3, 1, unit_none},
    {"mirrored", "Mirrored", 0, 1, 1, 1, unit_none},
    {"gap", "Gap", 0, 40, 0, 1, unit_pixels},
};

namespace {

struct TileRepeat {
    int32_t across, down; // tiles, 1..12 each
    bool mirrored;
    float gap; // pixels of black between tiles; half of it at the picture's edge
};

TileRepeat read_tile_repeat(const ParamReader& p)
{
    return {std::clamp(p.count(0), 1, 12), std::clamp(p.count(1), 1, 12), p.on(2), p.pixels(3)};
}

void run_tile_repeat(Image& image, const TileRepeat& s)
{
    const Image small = resize_area(image, std::max(image.width / s.across, 1), std::max(image.height / s.down, 1));
    const float tw = static_cast<float>(image.width) / static_cast<float>(s.across);
    const float th = static_cast<float>(image.height) / static_cast<float>(s.down);
    const float small_w = static_cast<float>(small.width);
    const float small_h = static_cast<float>(small.height);
    const float half_gap = s.gap * 0.5f;
    parallel_for(image.height, [&](int32_t y) {
        const float fy = static_cast<float>(y);
        const int32_t ty = std::min(trunc_to_int(fy / th), s.down - 1);
        const float top = fy - th * static_cast<float>(ty);
        const float bottom = static_cast<float>(ty + 1) * th - fy;
        float v = top / th;
        // Every second row of tiles upside down, so that neighbours meet without a jump.
        if (s.mirrored && ty % 2 == 1) v = 1.0f - v;
        for (int32_t x = 0; x < image.width; ++x) {
            const float fx = static_cast<float>(x);
            const int32_t tx = std::min(trunc_to_int(fx / tw), s.across - 1);
            const float left = fx - tw * static_cast<float>(tx);
            const float right = static_cast<float>(tx + 1) * tw - fx;
            float u = left / tw;
            if (s.mirrored && tx % 2 == 1) u = 1.0f - u;
            Rgba p = sample_bilinear(small, small_w * u - 0.5f, small_h * v - 0.5f);
            if (s.gap > 0.0f) {
                const float border = std::min(std::min(left, right), std::min(top, bottom));
                if (!(border >= half_gap)) p.r = p.g = p.b = 0.0f;
            }
            image.set(x, y, p);
        }
    });
}

} // namespace

int32_t render_tile_repeat(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, tile_repeat_params, read_tile_repeat, run_tile_repeat);
}

} // namespace brimbox
