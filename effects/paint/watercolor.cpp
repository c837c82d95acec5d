// Watercolor.
//
// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace appears once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/watercolor.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {

// The wash on a row of pixels, from each pixel's edge value and its fine and
// coarse paper grain (arrays with room for a whole vector past `width`).
void WashRow(float* row, int32_t width, const float* edge, const float* fine, const float* coarse, float outline,
             float paper)
{
    const hn::ScalableTag<float> d;
    auto k = [&](float v) { return hn::Set(d, v); };
    const auto one = k(1.0f);
    ForEachPixel(d, row, static_cast<size_t>(width), [&](size_t x, auto& r, auto& g, auto& b, auto a) {
        // Darker where the washes meet: smoothstep of the edge from 0.1 to 0.55.
        const auto t = Clamp01(d, hn::Mul(hn::Sub(hn::LoadU(d, edge + x), k(0.1f)), k(2.222222f)));
        const auto dark =
            hn::Sub(one, hn::Mul(hn::Mul(hn::Sub(k(1.3499999f), hn::Mul(t, k(0.9f))), t), hn::Mul(t, k(outline))));
        const auto grain = hn::Sub(
            one, hn::Mul(hn::Add(hn::Mul(hn::Sub(hn::LoadU(d, coarse + x), k(0.5f)), k(0.24f)),
                                 hn::Mul(hn::Sub(hn::LoadU(d, fine + x), k(0.5f)), k(0.12f))),
                         k(paper)));
        TonePixels(d, r, g, b, a, [&](auto& sr, auto& sg, auto& sb) {
            const auto l = Luma(d, sr, sg, sb);
            // A wash: 88 % of the saturation, then 14 % of the way to white.
            auto wash = [&](auto c) {
                const auto c1 = hn::Add(hn::Mul(hn::Sub(c, l), k(0.88f)), l);
                const auto c2 = hn::Add(hn::Mul(hn::Sub(one, c1), k(0.14f)), c1);
                return hn::Mul(hn::Mul(dark, c2), grain);
            };
            sr = wash(sr);
            sg = wash(sg);
            sb = wash(sb);
        });
    });
}

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <vector>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"
#include "toolkit/noise.h"

namespace brimbox {

HWY_EXPORT(WashRow);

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

// One thread's rows of edge values and paper grain.
struct WashRows {
    EdgeRows edges;
    NoiseRows fine, coarse;
    FloatBuffer edge, fine_grain, coarse_grain;
};

void run_watercolor(Image& image, const Watercolor& s)
{
    // The outlines are found on a blurred copy of the smoothed picture.
    kuwahara_smooth(image, s.radius);
    Image copy = Image::uninitialised(image.width, image.height);
    box_blur(image, copy, s.outline_blur, s.outline_blur);
    // The paper grain's noise coordinates of every column.
    std::vector<float> fine_columns(static_cast<size_t>(image.width)), coarse_columns(fine_columns.size());
    for (int32_t x = 0; x < image.width; ++x) {
        fine_columns[static_cast<size_t>(x)] = static_cast<float>(x) * s.fine_step;
        coarse_columns[static_cast<size_t>(x)] = static_cast<float>(x) * s.coarse_step;
    }
    const size_t row_floats = EdgeRows::row_floats(image.width);
    parallel_for(
        image.height,
        [&] {
            return WashRows{EdgeRows(copy), NoiseRows::fractal(fine_columns, 31, 3),
                            NoiseRows::fractal(coarse_columns, 47, 3), FloatBuffer(row_floats, true),
                            FloatBuffer(row_floats, true), FloatBuffer(row_floats, true)};
        },
        [&](int32_t y, WashRows& rows) {
            const float fy = static_cast<float>(y);
            rows.edges.row(y, rows.edge.data());
            rows.fine.row(fy * s.fine_step, rows.fine_grain.data());
            rows.coarse.row(fy * s.coarse_step, rows.coarse_grain.data());
            HWY_DYNAMIC_DISPATCH(WashRow)(image.row(y), image.width, rows.edge.data(), rows.fine_grain.data(),
                                          rows.coarse_grain.data(), s.outline, s.paper);
        });
}

} // namespace

constinit const EffectDesc effect::watercolor = describe(
    "watercolor", "Watercolor", category_stylize,
    "Thin washes on grained paper, darker where they meet.",
    controls, Timing::Still, render_entry<controls, read_watercolor, run_watercolor>);

} // namespace brimbox

#endif // HWY_ONCE
