// Frosted Glass.
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Amount, Grain, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 80, 14, 1, unit_pixels},
    {"grain", "Grain", 1, 30, 3, 1, unit_pixels},
};
static_assert(std::size(controls) == ControlCount);

struct FrostedGlass {
    float amount; // the largest shift in pixels
    float grain;  // size of the noise features in pixels, at least 0.5 (also for NaN)
};

FrostedGlass read_frosted_glass(const ParamReader& p)
{
    const float grain = p.pixels(Grain);
    return {p.pixels(Amount), at_least(grain, 0.5f)};
}

void run_frosted_glass(Image& image, const FrostedGlass& s)
{
    const Image src = image;
    parallel_for(image.height, [&](int32_t y) {
        const float fy = static_cast<float>(y);
        float* px = image.row(y);
        ValueNoise scatter_x(5), scatter_y(71);
        for (int32_t x = 0; x < image.width; ++x, px += 4) {
            const float fx = static_cast<float>(x);
            const float nx = scatter_x(fx / s.grain, fy / s.grain);
            const float ny = scatter_y(fx / s.grain, fy / s.grain);
            const Rgba c = sample_bilinear(src, (nx + nx - 1.0f) * s.amount + fx, (ny + ny - 1.0f) * s.amount + fy);
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
            px[3] = c.a;
        }
    });
}

} // namespace

constinit const EffectDesc effect::frosted_glass = describe(
    "frosted_glass", "Frosted Glass", category_stylize,
    "The picture seen through frosted glass.",
    controls, Timing::Still, render_entry<controls, read_frosted_glass, run_frosted_glass>);

} // namespace brimbox
