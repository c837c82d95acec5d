// Retro Dither.
#include <utility>
#include <vector>

#include "effects/retro/retro.h"
#include "effects/retro/retro_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/sampling.h"

namespace brimbox {

// Unpremultiplied colours; entries past colour_count stay zero and are never read.
const RetroPalette retro_palettes[5] = {
    {2, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}}, // black and white
    {4, {{0.059f, 0.22f, 0.059f}, {0.188f, 0.384f, 0.188f}, {0.545f, 0.675f, 0.059f}, {0.608f, 0.737f, 0.059f}}},
    {4, {{0.0f, 0.0f, 0.0f}, {0.333f, 1.0f, 1.0f}, {1.0f, 0.333f, 1.0f}, {1.0f, 1.0f, 1.0f}}}, // CGA
    {16,
     {{0.0f, 0.0f, 0.0f},
      {0.11f, 0.17f, 0.33f},
      {0.49f, 0.15f, 0.33f},
      {0.0f, 0.53f, 0.32f},
      {0.67f, 0.32f, 0.21f},
      {0.37f, 0.34f, 0.31f},
      {0.76f, 0.76f, 0.78f},
      {1.0f, 0.95f, 0.91f},
      {1.0f, 0.0f, 0.3f},
      {1.0f, 0.64f, 0.0f},
      {1.0f, 0.93f, 0.15f},
      {0.0f, 0.89f, 0.21f},
      {0.16f, 0.68f, 1.0f},
      {0.51f, 0.46f, 0.61f},
      {1.0f, 0.47f, 0.66f},
      {1.0f, 0.8f, 0.67f}}},
    {4, {{0.04f, 0.02f, 0.0f}, {0.45f, 0.24f, 0.0f}, {0.85f, 0.52f, 0.02f}, {1.0f, 0.78f, 0.25f}}}, // amber
};

// The 8x8 ordered-dither (Bayer) index matrix, [row][column].
const int32_t bayer_matrix[8][8] = {
    { 0, 32,  8, 40,  2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44,  4, 36, 14, 46,  6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    { 3, 35, 11, 43,  1, 33,  9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47,  7, 39, 13, 45,  5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
};

int32_t retro_palette_index(int32_t nearest)
{
    const int32_t choice = nearest < 1 ? 1 : (nearest > 5 ? 5 : nearest);
    return choice - 1;
}

int32_t nearest_palette_colour(const RetroPalette& palette, float tr, float tg, float tb)
{
    float best = 1e9f;
    int32_t best_index = 0;
    for (int32_t k = 0; k < palette.colour_count; ++k) {
        const Rgb& p = palette.colours[k];
        const float dr = tr - p.r, dg = tg - p.g, db = tb - p.b;
        const float distance = (dr * 0.3f * dr + dg * 0.59f * dg) + db * 0.11f * db;
        // Strictly smaller only: a tie keeps the colour listed first.
        if (distance < best) {
            best = distance;
            best_index = k;
        }
    }
    return best_index;
}

namespace {

enum Control { Palette, Dot, Spread, ControlCount };

constexpr ParamDesc controls[] = {
    {"palette", "Palette", 1, 5, 2, 1, unit_none},
    {"dot", "Dot size", 1, 16, 4, 1, unit_pixels},
    {"spread", "Pattern", 0, 100, 60, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct RetroDither {
    int32_t palette;
    float dot;
    float spread;
};

RetroDither read_retro_dither(const ParamReader& p)
{
    // A dot size that is not a number counts as the smallest, one pixel.
    return {retro_palette_index(p.count(Palette)), at_least(p.number(Dot), 1.0f) * p.scale(), p.percent(Spread)};
}

// The pattern's reach: wide for two colours, narrower the more colours there are.
float pattern_factor(int32_t colour_count)
{
    if (colour_count <= 2) return 0.9f;
    return colour_count <= 4 ? 0.45f : 0.28f;
}

// The dithered dots, enlarged onto each row of the frame.
struct DitheredRows {
    Image dots; // divided by their alpha
    std::vector<int32_t> columns;
    int32_t height;

    auto operator()(int32_t y) const
    {
        return [this, y](const float* source, float* out) {
            const float* row = dots.row(coarse_index(y, dots.height, height));
            for (size_t x = 0; x < columns.size(); ++x) {
                const float* d = row + 4 * columns[x];
                const float a = source[4 * x + 3];
                out[4 * x] = d[0] * a;
                out[4 * x + 1] = d[1] * a;
                out[4 * x + 2] = d[2] * a;
                out[4 * x + 3] = a;
            }
        };
    }
};

DitheredRows dither_frame(const RetroDither& s, const HostFrame& frame)
{
    const int32_t W = frame.width;
    const int32_t H = frame.height;
    const RetroPalette& palette = retro_palettes[s.palette];
    // Dots below one pixel (or not a number) keep the frame's resolution; huge
    // dots give one dot for the whole frame.
    const float dot = at_least(s.dot, 1.0f);
    const int32_t rw = round_to_int(static_cast<float>(W) / dot);
    const int32_t rh = round_to_int(static_cast<float>(H) / dot);
    const int32_t sw = rw > 1 ? rw : 1;
    const int32_t sh = rh > 1 ? rh : 1;
    Image small = resize_area(rows_of(frame), sw, sh);

    // Each dot is dithered and then, once rather than for every frame pixel it
    // covers, divided by its alpha (at least 0.0001) for the enlargement.
    const float amp = pattern_factor(palette.colour_count) * s.spread;
    parallel_for(sh, [&](int32_t y) {
        float* row = small.row(y);
        const int32_t* thresholds = bayer_matrix[y % 8];
        for (int32_t x = 0; x < sw; ++x) {
            float* px = row + 4 * x;
            const float a = px[3];
            if (!(a <= 0.0f)) {
                const float o = (static_cast<float>(thresholds[x % 8]) * 0.015625f - 0.4921875f) * amp;
                const Rgb& c =
                    palette.colours[nearest_palette_colour(palette, px[0] / a + o, px[1] / a + o, px[2] / a + o)];
                px[0] = a * c.r;
                px[1] = a * c.g;
                px[2] = a * c.b;
            }
            const float divisor = at_least(a, 0.0001f);
            for (int c = 0; c < 3; ++c) px[c] = px[c] / divisor;
        }
    });
    std::vector<int32_t> columns = coarse_indices(sw, W);
    return {std::move(small), std::move(columns), H};
}

} // namespace

constinit const EffectDesc effect::retro_dither = describe(
    "retro_dither", "Retro Dither", category_stylize,
    "Few colours and a dot pattern. Palettes: 1 black and white, 2 handheld green, 3 CGA, 4 sixteen colours, 5 amber.",
    controls, Timing::Still, frame_rows_entry<controls, read_retro_dither, dither_frame>);

} // namespace brimbox
