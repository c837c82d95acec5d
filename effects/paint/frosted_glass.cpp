// Frosted Glass.
#include <vector>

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

// One thread's rows of scatter.
struct ScatterRows {
    NoiseRows across, down;
    FloatBuffer nx, ny;
};

void run_frosted_glass(Image& image, const FrostedGlass& s)
{
    // Each pixel is read from the picture as it was: the result goes into a
    // new picture.
    Image out = Image::uninitialised(image.width, image.height);
    // The noise coordinates of every column.
    std::vector<float> columns(static_cast<size_t>(image.width));
    for (int32_t x = 0; x < image.width; ++x) columns[static_cast<size_t>(x)] = static_cast<float>(x) / s.grain;
    const size_t width = columns.size();
    parallel_for(
        image.height,
        [&] {
            return ScatterRows{NoiseRows::value(columns, 5), NoiseRows::value(columns, 71), FloatBuffer(width, false),
                               FloatBuffer(width, false)};
        },
        [&](int32_t y, ScatterRows& rows) {
            const float fy = static_cast<float>(y);
            rows.across.row(fy / s.grain, rows.nx.data());
            rows.down.row(fy / s.grain, rows.ny.data());
            float* px = out.row(y);
            for (size_t x = 0; x < width; ++x, px += 4) {
                const float nx = rows.nx[x], ny = rows.ny[x];
                const Rgba c = sample_bilinear(image, (nx + nx - 1.0f) * s.amount + static_cast<float>(x),
                                               (ny + ny - 1.0f) * s.amount + fy);
                px[0] = c.r;
                px[1] = c.g;
                px[2] = c.b;
                px[3] = c.a;
            }
        });
    image = std::move(out);
}

} // namespace

constinit const EffectDesc effect::frosted_glass = describe(
    "frosted_glass", "Frosted Glass", category_stylize,
    "The picture seen through frosted glass.",
    controls, Timing::Still, render_entry<controls, read_frosted_glass, run_frosted_glass>);

} // namespace brimbox
