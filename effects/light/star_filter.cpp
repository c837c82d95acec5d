// Star Filter.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "effects/light/glow.h"
#include "effects/light/star_filter.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Amount, Length, Points, Angle, Threshold, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 70, 1, unit_percent},
    {"length", "Length", 10, 800, 240, 5, unit_pixels},
    {"points", "Rays", 2, 8, 4, 2, unit_none},
    {"angle", "Angle", 0, 180, 45, 1, unit_degrees},
    {"threshold", "Threshold", 0, 95, 80, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct StarFilter {
    float amount;
    float length; // pixels of the full-size picture
    int32_t rays; // 2, 4, 6 or 8
    float angle;  // radians
    float threshold;
};

StarFilter read_star_filter(const ParamReader& p)
{
    // An infinite or NaN angle would put every sample at a NaN position, which
    // reads the top-left pixel everywhere; such an angle counts as 0.
    const float angle = p.angle(Angle);
    return {p.percent(Amount), p.pixels(Length), star_ray_count(p.number(Points)), finite_or(angle, 0.0f),
            p.percent(Threshold)};
}

GlowScreen prepare_star_filter(const StarFilter& s, const HostFrame& frame)
{
    const int32_t factor = glow_downscale(frame.width);
    Image bright = bright_pass(frame, s.threshold, factor);
    box_blur(bright, 1.0f, 1.0f);
    Image rays(bright.width, bright.height);

    const StarSampling sampling = star_sampling(s.length, factor);
    const float length = sampling.length;
    const int32_t steps = sampling.steps;
    const float fsteps = static_cast<float>(steps);
    const float line_scale = 2.6f / fsteps;

    // The weights and offsets depend only on the sample index, so they are made
    // once rather than per pixel; each is the same expression as per sample.
    const int32_t samples = 2 * steps + 1;
    std::vector<float> weight(static_cast<size_t>(samples));
    for (int32_t k = -steps; k <= steps; ++k)
        weight[static_cast<size_t>(k + steps)] = std::exp((static_cast<float>(std::abs(k)) * -4.5f) / fsteps);
    std::vector<float> offset_x(static_cast<size_t>(samples));
    std::vector<float> offset_y(static_cast<size_t>(samples));

    const int32_t lines = s.rays / 2;
    for (int32_t i = 0; i < lines; ++i) {
        const float theta = static_cast<float>(i) * 3.14159274f / static_cast<float>(lines) + s.angle;
        const float dx = std::cos(theta) * length / fsteps;
        const float dy = std::sin(theta) * length / fsteps;
        for (int32_t k = -steps; k <= steps; ++k) {
            offset_x[static_cast<size_t>(k + steps)] = static_cast<float>(k) * dx;
            offset_y[static_cast<size_t>(k + steps)] = static_cast<float>(k) * dy;
        }
        const PathColumns columns = path_columns(offset_x.data(), samples, bright.width);
        // Lines run one after another so that each pixel adds them in order.
        parallel_tile_rows(
            rays.width, rays.height,
            [&] { return scratch_line(4 * static_cast<size_t>(tile_row_most) * path_rows_most); },
            [&](int32_t y0, int32_t rows, int32_t x0, int32_t x1, FloatBuffer& sums) {
                sample_path_sums(bright, columns, offset_y.data(), weight.data(), y0, rows, x0, x1, sums.data());
                const float* sum = sums.data();
                for (int32_t y = y0; y < y0 + rows; ++y) {
                    float* out = rays.pixel(x0, y);
                    // Alpha stays 0.
                    for (int32_t x = 0; x < x1 - x0; ++x, out += 4, sum += 4)
                        for (int c = 0; c < 3; ++c) out[c] = out[c] + sum[c] * line_scale;
                }
            });
    }
    GlowScreen screen;
    screen.add(std::move(rays), frame, s.amount * 1.4f, Rgb{1.0f, 1.0f, 1.0f});
    return screen;
}

} // namespace

int32_t star_ray_count(float points) { return (std::clamp(round_to_int(points), 2, 8) / 2) * 2; }

StarSampling star_sampling(float length, int32_t factor)
{
    // An infinite length is held at the largest float so that the centre
    // sample's offset 0 x length stays 0 rather than NaN. A NaN one gives 1.
    const float reduced = std::min(std::max(1.0f, length / static_cast<float>(factor)),
                                   std::numeric_limits<float>::max());
    return {reduced, std::clamp(trunc_to_int(reduced * 0.6666667f), 12, 120)};
}

constinit const EffectDesc effect::star_filter = describe(
    "star_filter", "Star Filter", category_light,
    "Rays from every bright point, like a star filter on the lens.",
    controls, Timing::Still, glow_entry<controls, read_star_filter, prepare_star_filter>);

} // namespace brimbox
