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

void run_pixel_stretch(Image& image, const PixelStretch& s)
{
    const bool line_is_column = s.direction == right || s.direction == left;
    const int32_t line = line_index(line_is_column ? image.width : image.height, s.position);
    // The line's own pixels never change, so a copy of the line alone is all
    // the source the loop needs.
    std::vector<Rgba> line_pixels;
    if (line_is_column) {
        line_pixels.resize(static_cast<size_t>(image.height));
        for (int32_t y = 0; y < image.height; ++y) line_pixels[static_cast<size_t>(y)] = image.at(line, y);
    } else {
        line_pixels.resize(static_cast<size_t>(image.width));
        for (int32_t x = 0; x < image.width; ++x) line_pixels[static_cast<size_t>(x)] = image.at(x, line);
    }
    parallel_for(image.height, [&](int32_t y) {
        if (line_is_column) {
            // Right changes the columns after the line, left those before it.
            const int32_t begin = s.direction == right ? line + 1 : 0;
            const int32_t end = s.direction == right ? image.width : line;
            const Rgba& source = line_pixels[static_cast<size_t>(y)];
            for (int32_t x = begin; x < end; ++x) blend_towards(image.pixel(x, y), source, s.amount);
            return;
        }
        const bool changed = s.direction == down ? y > line : y < line;
        if (!changed) return;
        for (int32_t x = 0; x < image.width; ++x)
            blend_towards(image.pixel(x, y), line_pixels[static_cast<size_t>(x)], s.amount);
    });
}

} // namespace

constinit const EffectDesc effect::pixel_stretch = describe(
    "pixel_stretch", "Pixel Stretch", category_distort,
    "One line of the picture pulled out to the edge. Direction: 1 right, 2 left, 3 down, 4 up.",
    controls, Timing::Still, render_entry<controls, read_pixel_stretch, run_pixel_stretch>);

} // namespace brimbox
