// Crystallize.
#include <algorithm>
#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Cell, Lead, Seed, ControlCount };

constexpr ParamDesc controls[] = {
    {"cell", "Facet size", 8, 240, 42, 1, unit_pixels},
    {"lead", "Lines between", 0, 100, 35, 1, unit_percent},
    {"seed", "Pattern", 1, 50, 1, 1, unit_none},
};
static_assert(std::size(controls) == ControlCount);

struct Crystallize {
    float cell; // facet size in pixels, at least 3 (also for NaN)
    float lead;
    uint32_t seed; // the vertical jitter uses seed + 101, wrapping
};

Crystallize read_crystallize(const ParamReader& p)
{
    const float cell = p.pixels(Cell);
    return {at_least(cell, 3.0f), p.percent(Lead), static_cast<uint32_t>(p.count(Seed))};
}

struct Site {
    float x, y; // in cell units
};

// The site of cell (i, j): jittered inside the cell, at least 0.15 cell from its border.
inline Site site_of(int32_t i, int32_t j, uint32_t seed)
{
    return {(hash_unit(i, j, seed) * 0.7f + static_cast<float>(i)) + 0.15f,
            (hash_unit(i, j, seed + 101u) * 0.7f + static_cast<float>(j)) + 0.15f};
}

void run_crystallize(Image& image, const Crystallize& s)
{
    const float w = static_cast<float>(image.width);
    const float h = static_cast<float>(image.height);
    // About two pixels of the reduced copy per cell in each direction.
    const Image small = resize_area(image, std::max(trunc_to_int((2.0f * w) / s.cell), 1),
                                    std::max(trunc_to_int((2.0f * h) / s.cell), 1));
    const float fx = static_cast<float>(small.width) / w;
    const float fy = static_cast<float>(small.height) / h;
    parallel_for(image.height, [&](int32_t y) {
        const float py = static_cast<float>(y) / s.cell;
        const int32_t cj = floor_to_int(py);
        // The 3 x 3 sites around the current cell, refilled when the cell column changes.
        Site around[3][3];
        int32_t filled_ci = 0;
        bool filled = false;
        float* px = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, px += 4) {
            const float pxc = static_cast<float>(x) / s.cell;
            const int32_t ci = floor_to_int(pxc);
            if (!filled || ci != filled_ci) {
                for (int32_t dj = 0; dj < 3; ++dj)
                    for (int32_t di = 0; di < 3; ++di) around[dj][di] = site_of(ci - 1 + di, cj - 1 + dj, s.seed);
                filled_ci = ci;
                filled = true;
            }
            // Nearest and second-nearest site; a tie never replaces the nearest.
            float best = 1e9f, second = 1e9f;
            Site chosen = around[1][1];
            for (int32_t dj = 0; dj < 3; ++dj) {
                for (int32_t di = 0; di < 3; ++di) {
                    const Site& site = around[dj][di];
                    const float d = (site.y - py) * (site.y - py) + (site.x - pxc) * (site.x - pxc);
                    if (d < best) {
                        second = best;
                        best = d;
                        chosen = site;
                    } else {
                        second = std::min(second, d);
                    }
                }
            }
            const Rgba c = sample_bilinear(small, (s.cell * chosen.x) * fx - 0.5f, (s.cell * chosen.y) * fy - 0.5f);
            // Lead lines where the two nearest sites are nearly equally far.
            const float b = clamp01((std::sqrt(second) - std::sqrt(best)) * 10.0f);
            const float f = 1.0f - (1.0f - smoothstep(b)) * s.lead;
            const float a = px[3];
            const float sa = std::max(c.a, 0.0001f);
            px[0] = ((c.r / sa) * f) * a;
            px[1] = ((c.g / sa) * f) * a;
            px[2] = ((c.b / sa) * f) * a;
        }
    });
}

} // namespace

constinit const EffectDesc effect::crystallize = describe(
    "crystallize", "Crystallize", category_stylize,
    "The picture in facets, like stained glass.",
    controls, Timing::Still, render_entry<controls, read_crystallize, run_crystallize>);

} // namespace brimbox
