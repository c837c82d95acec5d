// Crystallize.
//
// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace appears once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/crystallize.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

#ifndef BRIMBOX_CRYSTALLIZE_SHARED
#define BRIMBOX_CRYSTALLIZE_SHARED

#include <cstdint>

namespace brimbox {
namespace {

// A site of the 3 x 3 cells around a pixel's cell, as a row of pixels sees
// it: its position across in cell units, its squared distance down from the
// row, and the colour of its facet (without alpha).
struct RowSite {
    float x, dy2;
    float r, g, b;
};

} // namespace
} // namespace brimbox

#endif // BRIMBOX_CRYSTALLIZE_SHARED

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {

// `count` pixels of a row that lie in the same cell, whose 3 x 3 sites are
// `around` (rows of cells outer, columns inner); across[i] is pixel i's
// position in cell units (an array with room for a whole vector past count).
void FacetPixels(float* px, size_t count, const float* across, const RowSite (&around)[9], float lead)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    auto k = [&](float v) { return hn::Set(d, v); };
    ForEachPixel(d, px, count, [&](size_t i, V& r, V& g, V& b, V a) {
        const auto pxc = hn::LoadU(d, across + i);
        // Nearest and second-nearest site; a tie never replaces the nearest.
        auto best = k(1e9f), second = k(1e9f);
        auto cr = k(around[4].r), cg = k(around[4].g), cb = k(around[4].b);
        for (const RowSite& site : around) {
            const auto dx = hn::Sub(k(site.x), pxc);
            const auto dist = hn::Add(k(site.dy2), hn::Mul(dx, dx));
            const auto nearer = hn::Lt(dist, best);
            second = hn::IfThenElse(nearer, best, hn::IfThenElse(hn::Lt(dist, second), dist, second));
            best = hn::IfThenElse(nearer, dist, best);
            cr = hn::IfThenElse(nearer, k(site.r), cr);
            cg = hn::IfThenElse(nearer, k(site.g), cg);
            cb = hn::IfThenElse(nearer, k(site.b), cb);
        }
        // Lead lines where the two nearest sites are nearly equally far.
        const auto lb = Clamp01(d, hn::Mul(hn::Sub(hn::Sqrt(second), hn::Sqrt(best)), k(10.0f)));
        const auto f = hn::Sub(k(1.0f), hn::Mul(hn::Sub(k(1.0f), Smoothstep(d, lb)), k(lead)));
        r = hn::Mul(hn::Mul(cr, f), a);
        g = hn::Mul(hn::Mul(cg, f), a);
        b = hn::Mul(hn::Mul(cb, f), a);
    });
}

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

HWY_EXPORT(FacetPixels);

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

// Where each pixel of a row lies across the cells: position in cell units and
// cell column; worked out once, the same on every row.
struct CellColumns {
    std::vector<float> across; // with room for a whole vector past the row
    std::vector<int32_t> cell;
};

// One thread's sites of the three rows of cells around its current row.
struct SiteRows {
    int32_t cj = 0;
    bool known = false;
    std::vector<Site> sites;   // per cell column: rows cj-1, cj, cj+1
    std::vector<Rgba> colours; // each site's facet colour, divided by its alpha
};

// What the rows of one frame share: the reduced copy the facets take their
// colours from, and the cell columns.
struct CrystalFrame {
    Crystallize s;
    Image small;
    float fx, fy; // the copy's size over the frame's
    CellColumns columns;
    int32_t first;       // the first cell column whose sites a row reads
    size_t cell_columns; // and how many
};

CrystalFrame crystal_frame(const Crystallize& s, const HostFrame& frame)
{
    const float w = static_cast<float>(frame.width);
    const float h = static_cast<float>(frame.height);
    CrystalFrame f{s, Image(), 0.0f, 0.0f, {}, 0, 0};
    // About two pixels of the reduced copy per cell in each direction.
    f.small = resize_area(rows_of(frame), std::max(trunc_to_int((2.0f * w) / s.cell), 1),
                          std::max(trunc_to_int((2.0f * h) / s.cell), 1));
    f.fx = static_cast<float>(f.small.width) / w;
    f.fy = static_cast<float>(f.small.height) / h;
    f.columns.across.assign(static_cast<size_t>(frame.width) + vector_room, 0.0f);
    f.columns.cell.resize(static_cast<size_t>(frame.width));
    for (int32_t x = 0; x < frame.width; ++x) {
        f.columns.across[static_cast<size_t>(x)] = static_cast<float>(x) / s.cell;
        f.columns.cell[static_cast<size_t>(x)] = floor_to_int(f.columns.across[static_cast<size_t>(x)]);
    }
    // Cell columns rise from left to right (x / cell with cell at least 3);
    // the sites of a row lie in the columns from one before the first to one
    // after the last.
    f.first = f.columns.cell.front() - 1;
    f.cell_columns = static_cast<size_t>(f.columns.cell.back() - f.first + 2);
    return f;
}

// Row y of the facets, in place on its working floats.
void facet_row(const CrystalFrame& f, int32_t y, SiteRows& rows, float* px)
{
    const Crystallize& s = f.s;
    const int32_t width = static_cast<int32_t>(f.columns.cell.size());
    const float py = static_cast<float>(y) / s.cell;
    const int32_t cj = floor_to_int(py);
    if (!rows.known || cj != rows.cj) {
        for (size_t c = 0; c < f.cell_columns; ++c)
            for (int32_t dj = 0; dj < 3; ++dj) {
                const Site site = site_of(f.first + static_cast<int32_t>(c), cj - 1 + dj, s.seed);
                // The facet's colour, taken without its alpha.
                const Rgba colour =
                    sample_bilinear(f.small, (s.cell * site.x) * f.fx - 0.5f, (s.cell * site.y) * f.fy - 0.5f);
                const float sa = std::max(colour.a, 0.0001f);
                rows.sites[3 * c + static_cast<size_t>(dj)] = site;
                rows.colours[3 * c + static_cast<size_t>(dj)] = {colour.r / sa, colour.g / sa, colour.b / sa, sa};
            }
        rows.cj = cj;
        rows.known = true;
    }
    // Runs of pixels in the same cell share their 3 x 3 sites.
    for (int32_t x = 0; x < width;) {
        const int32_t ci = f.columns.cell[static_cast<size_t>(x)];
        int32_t end = x + 1;
        while (end < width && f.columns.cell[static_cast<size_t>(end)] == ci) ++end;
        RowSite around[9];
        for (int32_t dj = 0; dj < 3; ++dj)
            for (int32_t di = 0; di < 3; ++di) {
                const size_t at = 3 * static_cast<size_t>(ci - 1 + di - f.first) + static_cast<size_t>(dj);
                const Site& site = rows.sites[at];
                const Rgba& c = rows.colours[at];
                around[3 * dj + di] = {site.x, (site.y - py) * (site.y - py), c.r, c.g, c.b};
            }
        HWY_DYNAMIC_DISPATCH(FacetPixels)(px + 4 * static_cast<size_t>(x), static_cast<size_t>(end - x),
                                          f.columns.across.data() + x, around, s.lead);
        x = end;
    }
}

// Each row from the frame's bytes through facet_row and straight back: no
// working image. Every thread's sites are made before the first row is written.
void facet_rows(const HostFrame& frame, const CrystalFrame& f)
{
    rows_in_place_with(
        frame,
        [&] {
            SiteRows sites;
            sites.sites.resize(3 * f.cell_columns);
            sites.colours.resize(3 * f.cell_columns);
            return sites;
        },
        [&](int32_t y, float* row, SiteRows& sites) { facet_row(f, y, sites, row); });
}

int32_t render_crystallize(const HostFrame* frame, const double* values, int32_t count,
                           const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read_crystallize, crystal_frame, facet_rows);
}

} // namespace

constinit const EffectDesc effect::crystallize = describe(
    "crystallize", "Crystallize", category_stylize,
    "The picture in facets, like stained glass.",
    controls, Timing::Still, render_crystallize);

} // namespace brimbox

#endif // HWY_ONCE
