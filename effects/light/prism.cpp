// Prism.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/lanes.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Strength, Falloff, ControlCount };

constexpr ParamDesc controls[] = {
    {"strength", "Strength", 0, 80, 18, 1, unit_pixels},
    {"falloff", "Only at the edges", 0, 100, 60, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t rainbow_size = 9;

struct Prism {
    float strength; // the largest spread, in pixels
    float falloff;
};

Prism read_prism(const ParamReader& p) { return {p.pixels(Strength), p.percent(Falloff)}; }

// The spread at distance r from the centre (0 there, 1 at the corners). A spread
// that is not a number (NaN parameters, or 0 x inf at the centre) counts as 0,
// and an infinite one as the largest float, so that the middle sample's offset
// 0 x spread stays 0 and the outer ones read the edge, as for any huge spread.
float spread(float r, const Prism& s)
{
    const float e = std::pow(r, s.falloff * 2.2f + 0.4f) * s.strength / std::max(r, 0.0001f);
    if (!(e == e)) return 0.0f;
    return std::clamp(e, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

void run_prism(Image& image, const Prism& s)
{
    // Each channel weights the nine samples by its share of the rainbow; alpha
    // takes the plain average (its "share" 0.11111111 over a total of 1, and a
    // division by 1 is exact).
    Lanes weight[rainbow_size];
    Rgb total{0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < rainbow_size; ++k) {
        const Rgb c = hue_to_rgb(static_cast<float>(k) * 33.75f, 1.0f, 1.0f);
        weight[k] = Lanes{c.r, c.g, c.b, 0.11111111f};
        total = Rgb{total.r + c.r, total.g + c.g, total.b + c.b};
    }
    const Lanes divisor{total.r, total.g, total.b, 1.0f};
    const Image source = image;
    const float hx = static_cast<float>(image.width) * 0.5f;
    const float hy = static_cast<float>(image.height) * 0.5f;
    const float hd = std::sqrt(hx * hx + hy * hy);
    parallel_for(
        image.height, [&] { return std::vector<float>(static_cast<size_t>(image.width)); },
        [&](int32_t py, std::vector<float>& spreads) {
            const float fy = static_cast<float>(py);
            const float ny = (fy - hy) / hd;
            // Columns x and width - x lie at the same distance from the centre
            // (their offsets from it are exact negatives of each other), so the
            // power is taken for the left half only.
            const int32_t half = image.width / 2;
            for (int32_t px = 0; px < image.width; ++px) {
                if (px > half) {
                    spreads[static_cast<size_t>(px)] = spreads[static_cast<size_t>(image.width - px)];
                    continue;
                }
                const float nx = (static_cast<float>(px) - hx) / hd;
                spreads[static_cast<size_t>(px)] = spread(std::sqrt(nx * nx + ny * ny), s);
            }
            float* out = image.row(py);
            for (int32_t px = 0; px < image.width; ++px, out += 4) {
                const float fx = static_cast<float>(px);
                const float nx = (fx - hx) / hd;
                const float e = spreads[static_cast<size_t>(px)];
                // Nine samples along the line from the centre through the pixel.
                Lanes sum{0.0f, 0.0f, 0.0f, 0.0f};
                for (int32_t k = 0; k < rainbow_size; ++k) {
                    const float o = (static_cast<float>(k) * 0.25f - 1.0f) * e;
                    const AxisSample sx = axis_sample(o * nx + fx, source.width);
                    const AxisSample sy = axis_sample(o * ny + fy, source.height);
                    const float* top = source.row(sy.i0);
                    const float* bottom = source.row(sy.i1);
                    const Lanes c = blend_lanes(load_lanes(top + 4 * sx.i0), load_lanes(top + 4 * sx.i1),
                                                load_lanes(bottom + 4 * sx.i0), load_lanes(bottom + 4 * sx.i1), sx.f,
                                                sy.f);
                    sum = sum + c * weight[k] / divisor;
                }
                for (int c = 0; c < 4; ++c) out[c] = sum[c];
            }
        });
}

} // namespace

constinit const EffectDesc effect::prism = describe(
    "prism", "Prism", category_light,
    "Colours fan out into a rainbow towards the edges, as through a prism.",
    controls, Timing::Still, render_entry<controls, read_prism, run_prism>);

} // namespace brimbox
