// ASCII Art.
#include <cmath>
#include <utility>

#include "effects/retro/retro.h"
#include "effects/retro/retro_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/sampling.h"

namespace brimbox {

// Ten 5x7 glyphs from lightest to heaviest: empty, . : - = + * # % @.
// Each is seven rows, top first; '#' is ink.
const char* const ascii_glyphs[10][7] = {
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},
    {".....", ".....", ".....", ".....", ".....", "..#..", "..#.."},
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."},
    {".....", ".....", ".....", ".###.", ".....", ".....", "....."},
    {".....", ".....", ".###.", ".....", ".###.", ".....", "....."},
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},
    {".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."},
    {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."},
    {"##..#", "##.#.", "...#.", "..#..", ".#...", ".#.##", "#..##"},
    {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".####"},
};

int32_t ascii_glyph_index(float brightness)
{
    const int32_t gi = trunc_to_int(brightness * 9.999f);
    return gi < 0 ? 0 : (gi > 9 ? 9 : gi);
}

namespace {

enum Control { Cell, Colour, Hue, ControlCount };

constexpr ParamDesc controls[] = {
    {"cell", "Character size", 8, 64, 22, 1, unit_pixels},
    {"colour", "Picture's colours", 0, 100, 0, 1, unit_percent},
    {"hue", "Ink colour", 0, 360, 130, 1, unit_degrees},
};
static_assert(std::size(controls) == ControlCount);

struct AsciiArt {
    float cell;       // cell height in frame pixels
    float cell_width; // 0.78 of the height
    float colour;
    Rgb ink;
};

AsciiArt read_ascii_art(const ParamReader& p)
{
    // Cells never shrink below 6 pixels (a size that is not a number gives 6).
    const float cell = at_least(p.number(Cell) * p.scale(), 6.0f);
    return {cell, cell * 0.78f, p.percent(Colour), hue_to_rgb(p.hue(Hue), 0.85f, 1.0f)};
}

// Whether a 2x2 sample point of a pixel falls on ink: a cell is 7 units across
// and 9 down, with the glyph's 5x7 characters in the middle.
inline bool on_ink(const char* const* glyph, int32_t row, int32_t column)
{
    return row >= 0 && row <= 6 && column >= 0 && column <= 4 && glyph[row][column] == '#';
}

// What every pixel of one cell shares: its glyph and its colour before the
// coverage and the pixel's own alpha.
struct TypedCell {
    const char* const* glyph;
    float colour[3];
};

// What every pixel of one frame column shares: its cell column and the glyph
// columns of its two sample points.
struct TypedColumn {
    int32_t cell;
    int32_t glyph_columns[2];
};

// The typed cells, drawn onto each row of the frame with the pixel's alpha.
struct TypedRows {
    Buffer<TypedCell> cells;
    Buffer<TypedColumn> columns;
    int32_t cols, rows, width;
    float cell;

    auto operator()(int32_t y) const
    {
        return [this, y](const float* source, float* out) {
            const float fy = static_cast<float>(y);
            const int32_t cell_row = trunc_to_int(fy / cell);
            const int32_t cy = cell_row < rows - 1 ? cell_row : rows - 1;
            const float fcy = static_cast<float>(cy);
            // The glyph row of the two sample rows; the same for the whole pixel row.
            int32_t glyph_rows[2];
            for (int a = 0; a < 2; ++a)
                glyph_rows[a] =
                    floor_to_int(((((static_cast<float>(a) * 0.5f + fy) + 0.25f) / cell) - fcy) * 9.0f - 1.0f);
            const TypedCell* cell_row_start = cells.data() + static_cast<size_t>(cy) * static_cast<size_t>(cols);
            for (int32_t x = 0; x < width; ++x) {
                const TypedColumn& column = columns[static_cast<size_t>(x)];
                const TypedCell& typed = cell_row_start[column.cell];
                // Coverage sampled at 2x2 points inside the pixel.
                float coverage = 0.0f;
                for (int a = 0; a < 2; ++a)
                    for (int b = 0; b < 2; ++b)
                        if (on_ink(typed.glyph, glyph_rows[a], column.glyph_columns[b])) coverage = coverage + 0.25f;
                const float a = source[4 * x + 3];
                for (int c = 0; c < 3; ++c) out[4 * x + c] = typed.colour[c] * coverage * a;
                out[4 * x + 3] = a;
            }
        };
    }
};

TypedRows type_frame(const AsciiArt& s, const HostFrame& frame)
{
    const int32_t W = frame.width;
    const int32_t H = frame.height;
    const int32_t ceil_cols = ceil_to_int(static_cast<float>(W) * (1.2820513f / s.cell));
    const int32_t ceil_rows = ceil_to_int(static_cast<float>(H) / s.cell);
    const int32_t cols = ceil_cols > 1 ? ceil_cols : 1;
    const int32_t rows = ceil_rows > 1 ? ceil_rows : 1;
    const Image small = resize_area(rows_of(frame), cols, rows);
    const float inverse_width = 1.0f / s.cell_width;

    // The cell's brightness picks the glyph; the ink is brighter in brighter
    // cells, or the cell's own colour normalised to its strongest channel.
    const size_t cell_count = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    Buffer<TypedCell> cells(cell_count, false);
    for (size_t i = 0; i < cell_count; ++i) {
        const float* p = small.data.data() + 4 * i;
        const float alpha_p = at_least(p[3], 0.0001f);
        const float v = clamp01(((0.7152f * p[1] + 0.2126f * p[0]) + 0.0722f * p[2]) / alpha_p);
        float strongest = p[0] > p[1] ? p[0] : p[1];
        strongest = strongest > p[2] ? strongest : p[2];
        strongest = at_least(strongest, 0.0001f);
        const float m = v * 0.55f + 0.45f;
        const float n = v * 0.45f + 0.55f;
        const float ink[3] = {s.ink.r, s.ink.g, s.ink.b};
        TypedCell& cell = cells[i];
        cell.glyph = ascii_glyphs[ascii_glyph_index(v)];
        for (int c = 0; c < 3; ++c) cell.colour[c] = (p[c] / strongest * n - m * ink[c]) * s.colour + m * ink[c];
    }

    Buffer<TypedColumn> columns(static_cast<size_t>(W), false);
    for (int32_t x = 0; x < W; ++x) {
        const float fx = static_cast<float>(x);
        const int32_t cell_col = trunc_to_int(fx / s.cell_width);
        const int32_t cx = cell_col < cols - 1 ? cell_col : cols - 1;
        const float fcx = static_cast<float>(cx);
        TypedColumn& column = columns[static_cast<size_t>(x)];
        column.cell = cx;
        for (int b = 0; b < 2; ++b)
            column.glyph_columns[b] =
                floor_to_int(((((static_cast<float>(b) * 0.5f + fx) + 0.25f) * inverse_width) - fcx) * 7.0f - 1.0f);
    }

    return {std::move(cells), std::move(columns), cols, rows, W, s.cell};
}

} // namespace

constinit const EffectDesc effect::ascii_art = describe(
    "ascii_art", "ASCII Art", category_stylize,
    "The picture typed in characters, light ones for dark places and heavy ones for bright.",
    controls, Timing::Still, frame_rows_entry<controls, read_ascii_art, type_frame>);

} // namespace brimbox
