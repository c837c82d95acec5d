// Blueprint.
#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"
#include "toolkit/colour.h"
#include "toolkit/noise.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { Strength, Grid, Hue, ControlCount };

constexpr ParamDesc controls[] = {
    {"strength", "Line strength", 0, 100, 60, 1, unit_percent},
    {"grid", "Grid", 0, 200, 60, 2, unit_pixels},
    {"hue", "Paper colour", 0, 360, 216, 1, unit_degrees},
};
static_assert(std::size(controls) == ControlCount);

struct Blueprint {
    float scale;
    float strength;
    float grid;       // fine grid spacing in pixels; below 4 there is no grid
    Rgb paper;
    float line_width; // grid line width, at least 0.6 px (also for NaN scales)
    float edge_blur;
    float cloud_step; // noise units per pixel of the cloudiness
};

Blueprint read_blueprint(const ParamReader& p)
{
    const float scale = p.scale();
    const float width = scale * 0.7f;
    return {scale,
            p.percent(Strength),
            p.pixels(Grid),
            hue_to_rgb(p.hue(Hue), 0.82f, 0.52f),
            at_least(width, 0.6f),
            scale * 2.4f,
            0.025f / scale};
}

// Distance from a coordinate to the nearest fine and coarse grid line (every
// fifth fine line).
struct GridDistance {
    float fine, coarse;
};

inline GridDistance grid_distance(float c, float grid)
{
    return {std::fabs(std::fmod(c + grid * 0.5f, grid) - grid * 0.5f),
            std::fabs(std::fmod(grid * 2.5f + c, grid * 5.0f) - grid * 2.5f)};
}

void run_blueprint(Image& image, const Blueprint& s)
{
    FloatBuffer edges;
    {
        Image copy = image;
        box_blur(copy, s.edge_blur, s.edge_blur);
        edges = edge_magnitude(copy);
    }
    const bool has_grid = s.grid >= 4.0f;
    // The column distances are the same on every row: work them out once.
    std::vector<GridDistance> columns;
    if (has_grid) {
        columns.resize(static_cast<size_t>(image.width));
        for (int32_t x = 0; x < image.width; ++x) columns[static_cast<size_t>(x)] = grid_distance(static_cast<float>(x), s.grid);
    }
    const float o = s.line_width;
    const float ramp = (1.0f - s.strength) * 0.8f + 0.059999995f;
    const size_t width = static_cast<size_t>(image.width);
    // The drawing replaces the picture: only its edges and alpha are read.
    tone_rows(image, [&](int32_t y) {
        const float* edge = edges.data() + static_cast<size_t>(y) * width;
        const float fy = static_cast<float>(y);
        const GridDistance row = has_grid ? grid_distance(fy, s.grid) : GridDistance{0.0f, 0.0f};
        return [&, edge, fy, row, clouds = FractalNoise(9, 3)](Rgb, int32_t x) mutable {
            const float t = clamp01((edge[x] - 0.1f) / ramp);
            const float line = smoothstep(t);
            float g = 0.0f;
            if (has_grid) {
                const GridDistance& column = columns[static_cast<size_t>(x)];
                const float dm = std::min(row.fine, column.fine);
                const float dc = std::min(row.coarse, column.coarse);
                const float v = clamp01((dm - o * 0.5f) / (o * 1.5f - o * 0.5f));
                const float w = clamp01((dc - o) / o);
                g = (0.12f - (0.35999998f - w * 0.24f) * (w * w)) + (0.1f - (0.3f - v * 0.2f) * (v * v));
            }
            const float n = clouds(static_cast<float>(x) * s.cloud_step, fy * s.cloud_step);
            auto paint = [&](float p) {
                const float pc = (1.0f - p) * g + p * (1.0f - n * 0.07f);
                return (0.96f - pc) * line + pc;
            };
            return Rgb{paint(s.paper.r), paint(s.paper.g), paint(s.paper.b)};
        };
    });
}

} // namespace

constinit const EffectDesc effect::blueprint = describe(
    "blueprint", "Blueprint", category_stylize,
    "White lines on blue squared paper, like a technical drawing.",
    controls, Timing::Still, render_entry<controls, read_blueprint, run_blueprint>);

} // namespace brimbox
