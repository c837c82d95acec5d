// Blueprint.
//
// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace appears once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/blueprint.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

#ifndef BRIMBOX_BLUEPRINT_SHARED
#define BRIMBOX_BLUEPRINT_SHARED

#include <cstdint>

#include "toolkit/colour.h"

namespace brimbox {
namespace {

// What one row of the drawing needs: each pixel's alpha, edge value, cloud and
// distances to the fine and coarse grid lines across the columns (arrays with
// room for a whole vector past the row), and the row's own distances down to
// the grid lines.
struct BlueprintRow {
    const float* alpha;
    const float* edge;
    const float* cloud;
    const float* column_fine;
    const float* column_coarse;
    float row_fine, row_coarse;
};

// The drawing's settings, as the row kernel takes them.
struct BlueprintPaint {
    Rgb paper;
    float ramp;       // edge values from 0.1 to 0.1 + ramp make the line
    float line_width; // o
    bool has_grid;
};

} // namespace
} // namespace brimbox

#endif // BRIMBOX_BLUEPRINT_SHARED

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {

// One row of the drawing, from a row of the blurred picture into `row`:
// paper with its grid and cloud, lines where the edges are, premultiplied by
// each pixel's alpha, which the row gets back. Pixels with alpha <= 0 keep the
// blurred colour: they come out transparent, as the frame exchange limits
// colour to alpha.
void BlueprintRowKernel(const float* blurred, float* row, int32_t width, const BlueprintRow& in,
                        const BlueprintPaint& s)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    auto k = [&](float v) { return hn::Set(d, v); };
    auto min = [](V a, V b) { return hn::IfThenElse(hn::Lt(b, a), b, a); }; // std::min(a, b)
    const float o = s.line_width;
    const auto fine_from = k(o * 0.5f), fine_span = k(o * 1.5f - o * 0.5f), coarse_from = k(o);
    const auto row_fine = k(in.row_fine), row_coarse = k(in.row_coarse);
    ForEachPixel(d, blurred, row, static_cast<size_t>(width), [&](size_t x, V& r, V& g, V& b, V& a) {
        a = hn::LoadU(d, in.alpha + x);
        const auto shown = hn::Gt(a, hn::Zero(d));
        const auto t = Clamp01(d, hn::Div(hn::Sub(hn::LoadU(d, in.edge + x), k(0.1f)), k(s.ramp)));
        const auto line = Smoothstep(d, t);
        auto grid = hn::Zero(d);
        if (s.has_grid) {
            const auto dm = min(row_fine, hn::LoadU(d, in.column_fine + x));
            const auto dc = min(row_coarse, hn::LoadU(d, in.column_coarse + x));
            const auto v = Clamp01(d, hn::Div(hn::Sub(dm, fine_from), fine_span));
            const auto w = Clamp01(d, hn::Div(hn::Sub(dc, coarse_from), coarse_from));
            grid = hn::Add(hn::Sub(k(0.12f), hn::Mul(hn::Sub(k(0.35999998f), hn::Mul(w, k(0.24f))), hn::Mul(w, w))),
                           hn::Sub(k(0.1f), hn::Mul(hn::Sub(k(0.3f), hn::Mul(v, k(0.2f))), hn::Mul(v, v))));
        }
        const auto shade = hn::Sub(k(1.0f), hn::Mul(hn::LoadU(d, in.cloud + x), k(0.07f)));
        auto paint = [&](float p, V& c) {
            const auto pc = hn::Add(hn::Mul(k(1.0f - p), grid), hn::Mul(k(p), shade));
            const auto value = Clamp01(d, hn::Add(hn::Mul(hn::Sub(k(0.96f), pc), line), pc));
            c = hn::IfThenElse(shown, hn::Mul(value, a), c);
        };
        paint(s.paper.r, r);
        paint(s.paper.g, g);
        paint(s.paper.b, b);
    });
}

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"
#include "toolkit/noise.h"

namespace brimbox {

HWY_EXPORT(BlueprintRowKernel);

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

// What every row of a frame shares: the picture blurred (its colour matters
// only through the edges of that; made as the rows are drawn), and the grid's
// column distances and the clouds' column coordinates, the same on every row.
struct BlueprintFrame {
    Blueprint s;
    BlueprintPaint paint;
    Image blurred;
    FloatBuffer column_fine, column_coarse;
    std::vector<float> cloud_columns;
};

BlueprintFrame blueprint_frame(const Blueprint& s, const HostFrame& frame)
{
    const size_t width = static_cast<size_t>(frame.width);
    BlueprintFrame f{s,
                     {s.paper, (1.0f - s.strength) * 0.8f + 0.059999995f, s.line_width, s.grid >= 4.0f},
                     Image::uninitialised(frame.width, frame.height),
                     FloatBuffer(width + vector_room, true),
                     FloatBuffer(width + vector_room, true),
                     std::vector<float>(width)};
    for (size_t x = 0; x < width; ++x) {
        if (f.paint.has_grid) {
            const GridDistance column = grid_distance(static_cast<float>(x), s.grid);
            f.column_fine[x] = column.fine;
            f.column_coarse[x] = column.coarse;
        }
        f.cloud_columns[x] = static_cast<float>(x) * s.cloud_step;
    }
    return f;
}

// One thread's rows: edges, clouds, the frame row's alpha and the row drawn.
struct BlueprintScratch {
    EdgeRows edges;
    NoiseRows clouds;
    FloatBuffer edge, cloud, alpha, drawn;
};

// Drawing a row costs about this many passes of the blur (one thread, 1080p):
// the thread that draws while the blur runs takes fewer passes.
constexpr int32_t draw_cost_in_passes = 4;

// The frame's picture blurred; each row then drawn from the edges of the
// blurred picture around it and the alpha of the frame's row, and written
// straight to the frame. The blurred picture stays as it is, for the edges of
// the rows next to it. On one or two threads the blur hands each row over once
// the row below it is blurred too, while they are still in the cache;
// otherwise the rows follow the whole blur. Every buffer is made before the
// first row is written.
void blueprint_rows(const HostFrame& frame, BlueprintFrame f)
{
    const size_t width = static_cast<size_t>(frame.width);
    const auto scratch = [&] {
        return BlueprintScratch{EdgeRows(f.blurred), NoiseRows::fractal(f.cloud_columns, 9, 3),
                                FloatBuffer(EdgeRows::row_floats(frame.width), true),
                                FloatBuffer(width + vector_room, true), FloatBuffer(width + vector_room, true),
                                FloatBuffer(4 * width, false)};
    };
    const auto draw = [&](int32_t y, BlueprintScratch& t) {
        uint8_t* row = frame_row(frame, y);
        alpha_from_bytes(row, t.alpha.data(), frame.width);
        t.edges.row(y, t.edge.data());
        const float fy = static_cast<float>(y);
        t.clouds.row(fy * f.s.cloud_step, t.cloud.data());
        const GridDistance grid = f.paint.has_grid ? grid_distance(fy, f.s.grid) : GridDistance{0.0f, 0.0f};
        const BlueprintRow in{t.alpha.data(),         t.edge.data(),  t.cloud.data(), f.column_fine.data(),
                              f.column_coarse.data(), grid.fine, grid.coarse};
        float* drawn = t.drawn.data();
        HWY_DYNAMIC_DISPATCH(BlueprintRowKernel)(f.blurred.row(y), drawn, frame.width, in, f.paint);
        pixels_to_bytes(drawn, row, frame.width);
    };
    box_blur_with_rows(rows_of(frame), f.blurred, f.s.edge_blur, f.s.edge_blur, 1, draw_cost_in_passes, scratch,
                       draw);
}

int32_t render_blueprint(const HostFrame* frame, const double* values, int32_t count,
                         const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read_blueprint, blueprint_frame, blueprint_rows);
}

} // namespace

constinit const EffectDesc effect::blueprint = describe(
    "blueprint", "Blueprint", category_stylize,
    "White lines on blue squared paper, like a technical drawing.",
    controls, Timing::Still, render_blueprint);

} // namespace brimbox

#endif // HWY_ONCE
