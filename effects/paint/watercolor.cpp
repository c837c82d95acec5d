// Watercolor.
#include <algorithm>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"
#include "toolkit/colour.h"
#include "toolkit/noise.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { Radius, Outline, Paper, ControlCount };

constexpr ParamDesc controls[] = {
    {"radius", "Wash size", 2, 20, 5, 1, unit_pixels},
    {"outline", "Edges", 0, 100, 50, 1, unit_percent},
    {"paper", "Paper", 0, 100, 50, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Watercolor {
    float scale;
    int32_t radius; // whole pixels, at least 1
    float outline;
    float paper;
    float outline_blur;  // the blur that keeps single-pixel detail out of the outlines
    float fine_step;     // noise units per pixel of the fine grain (1 every 5 px at scale 1)
    float coarse_step;   // and of the coarse grain (1 every 60 px)
};

Watercolor read_watercolor(const ParamReader& p)
{
    const float scale = p.scale();
    return {scale,
            std::max(round_to_int(p.pixels(Radius)), 1),
            p.percent(Outline),
            p.percent(Paper),
            1.5f * scale,
            0.2f / scale,
            0.016666668f / scale};
}

void run_watercolor(Image& image, const Watercolor& s)
{
    kuwahara_smooth(image, s.radius);
    FloatBuffer edges;
    {
        Image copy = image;
        box_blur(copy, s.outline_blur, s.outline_blur);
        edges = edge_magnitude(copy);
    }
    const size_t width = static_cast<size_t>(image.width);
    tone_rows(image, [&](int32_t y) {
        const float* edge = edges.data() + static_cast<size_t>(y) * width;
        const float fy = static_cast<float>(y);
        return [&s, edge, fy, fine_grain = FractalNoise(31, 3),
                coarse_grain = FractalNoise(47, 3)](Rgb c, int32_t x) mutable {
            const float fx = static_cast<float>(x);
            // Darker where the washes meet: smoothstep of the edge from 0.1 to 0.55.
            const float t = clamp01((edge[x] - 0.1f) * 2.222222f);
            const float dark = 1.0f - ((1.3499999f - t * 0.9f) * t) * (t * s.outline);
            const float fine = fine_grain(fx * s.fine_step, fy * s.fine_step);
            const float coarse = coarse_grain(fx * s.coarse_step, fy * s.coarse_step);
            const float grain = 1.0f - ((coarse - 0.5f) * 0.24f + (fine - 0.5f) * 0.12f) * s.paper;
            const float l = luma(c.r, c.g, c.b);
            // A wash: 88 % of the saturation, then 14 % of the way to white.
            auto wash = [&](float v) {
                const float c1 = (v - l) * 0.88f + l;
                const float c2 = (1.0f - c1) * 0.14f + c1;
                return (dark * c2) * grain;
            };
            return Rgb{wash(c.r), wash(c.g), wash(c.b)};
        };
    });
}

} // namespace

constinit const EffectDesc effect::watercolor = describe(
    "watercolor", "Watercolor", category_stylize,
    "Thin washes on grained paper, darker where they meet.",
    controls, Timing::Still, render_entry<controls, read_watercolor, run_watercolor>);

} // namespace brimbox
