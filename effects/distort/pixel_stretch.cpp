// Pixel Stretch.
#include <vector>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

namespace {

enum Control { Position, Direction, Amount, ControlCount };

constexpr ParamDesc controls[] = {
    {"position", "From", 0, 100, 55, 1, unit_percent},
    {"direction", "Direction", 1, 4, 1, 1, unit_none},
    {"amount", "Amount", 0, 100, 100, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

enum Direction : int32_t { right = 1, left = 2, down = 3, up = 4 };

struct PixelStretch {
    float position; // where the line lies, as a fraction of the width or height
    int32_t direction;
    float amount;
};

PixelStretch read_pixel_stretch(const ParamReader& p)
{
    const int32_t direction = p.count(Direction);
    return {p.percent(Position), direction < right ? right : direction > up ? up : direction, p.percent(Amount)};
}

// The line's index: (n - 1) x position truncated, kept inside 0..n-1 so that a
// position outside 0..100 % (or NaN, which truncates to 0) still reads a line
// of the picture.
int32_t line_index(int32_t n, float position)
{
    const int32_t line = trunc_to_int(static_cast<float>(n - 1) * position);
    if (line < 0) return 0;
    return line < n - 1 ? line : n - 1;
}

void blend_towards(float* pixel, const Rgba& line, float amount)
{
    pixel[0] = (line.r - pixel[0]) * amount + pixel[0];
    pixel[1] = (line.g - pixel[1]) * amount + pixel[1];
    pixel[2] = (line.b - pixel[2]) * amount + pixel[2];
    pixel[3] = (line.a - pixel[3]) * amount + pixel[3];
}

// Where the line lies and, when it is a row, its pixels: read from the frame
// before any row is written. A line that is a column lies in every row itself,
// and its own pixels never change.
struct StretchRows {
    PixelStretch s;
    int32_t width;
    int32_t line;
    bool line_is_column;
    std::vector<Rgba> line_row;

    auto operator()(int32_t y) const
    {
        return [this, y](float* row) {
            if (line_is_column) {
                // Right changes the columns after the line, left those before it.
                const int32_t begin = s.direction == right ? line + 1 : 0;
                const int32_t end = s.direction == right ? width : line;
                const float* at = row + 4 * static_cast<size_t>(line);
                const Rgba line_pixel{at[0], at[1], at[2], at[3]};
                for (int32_t x = begin; x < end; ++x)
                    blend_towards(row + 4 * static_cast<size_t>(x), line_pixel, s.amount);
                return;
            }
            const bool changed = s.direction == down ? y > line : y < line;
            if (!changed) return;
            for (int32_t x = 0; x < width; ++x)
                blend_towards(row + 4 * static_cast<size_t>(x), line_row[static_cast<size_t>(x)], s.amount);
        };
    }
};

StretchRows stretch_frame(const PixelStretch& s, const HostFrame& frame)
{
    const bool line_is_column = s.direction == right || s.direction == left;
    StretchRows rows{s, frame.width, line_index(line_is_column ? frame.width : frame.height, s.position),
                     line_is_column, {}};
    if (!line_is_column) {
        std::vector<float> floats(static_cast<size_t>(frame.width) * 4u);
        pixels_from_bytes(frame_row(frame, rows.line), floats.data(), frame.width);
        rows.line_row.resize(static_cast<size_t>(frame.width));
        for (size_t x = 0; x < rows.line_row.size(); ++x)
            rows.line_row[x] = {floats[4 * x], floats[4 * x + 1], floats[4 * x + 2], floats[4 * x + 3]};
    }
    return rows;
}

} // namespace

constinit const EffectDesc effect::pixel_stretch = describe(
    "pixel_stretch", "Pixel Stretch", category_distort,
    "One line of the picture pulled out to the edge. Direction: 1 right, 2 left, 3 down, 4 up.",
    controls, Timing::Still, frame_rows_entry<controls, read_pixel_stretch, stretch_frame>);

} // namespace brimbox
