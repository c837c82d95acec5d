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

// One thread's rows of scatter and sample positions.
struct ScatterRows {
    NoiseRows across, down;
    FloatBuffer nx, ny, xs, ys;
};

// Each row scattered from the frame's pixel pairs and written straight to the frame.
void glass_rows(const HostFrame& frame, const PairsFrame<FrostedGlass>& f)
{
    const FrostedGlass& s = f.s;
    // The noise coordinates of every column.
    std::vector<float> columns(static_cast<size_t>(frame.width));
    for (int32_t x = 0; x < frame.width; ++x) columns[static_cast<size_t>(x)] = static_cast<float>(x) / s.grain;
    const size_t width = columns.size();
    // Rows read lie within `amount` of their own; the row below the next one's
    // reach is fetched while this row is made.
    const int64_t ahead = int64_t{ceil_to_int(s.amount)} + 2;
    rows_to_frame_with(
        frame,
        [&] {
            return ScatterRows{NoiseRows::value(columns, 5), NoiseRows::value(columns, 71), FloatBuffer(width, false),
                               FloatBuffer(width, false), FloatBuffer(width, false), FloatBuffer(width, false)};
        },
        [&](int32_t y, float* out, ScatterRows& rows) {
            const float fy = static_cast<float>(y);
            rows.across.row(fy / s.grain, rows.nx.data());
            rows.down.row(fy / s.grain, rows.ny.data());
            for (size_t x = 0; x < width; ++x) {
                rows.xs[x] = (rows.nx[x] + rows.nx[x] - 1.0f) * s.amount + static_cast<float>(x);
                rows.ys[x] = (rows.ny[x] + rows.ny[x] - 1.0f) * s.amount + fy;
            }
            prefetch_row(f.picture, y + ahead);
            sample_points(f.picture, rows.xs.data(), rows.ys.data(), frame.width, out);
        });
}

} // namespace

constinit const EffectDesc effect::frosted_glass = describe(
    "frosted_glass", "Frosted Glass", category_stylize,
    "The picture seen through frosted glass.",
    controls, Timing::Still, picture_rows_entry<pixel_pairs, controls, read_frosted_glass, glass_rows>);

} // namespace brimbox
