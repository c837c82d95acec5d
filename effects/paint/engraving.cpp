// Engraving.
#include <algorithm>
#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"
#include "toolkit/colour.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { Spacing, Angle, Depth, Sepia, ControlCount };

constexpr ParamDesc controls[] = {
    {"spacing", "Line spacing", 3, 40, 7, 1, unit_pixels},
    {"angle", "Angle", -90, 90, 35, 1, unit_degrees},
    {"depth", "Contrast", 0, 100, 60, 1, unit_percent},
    {"sepia", "Sepia", 0, 100, 40, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Engraving {
    float spacing; // distance between lines in pixels, at least 2 (also for NaN)
    float depth;
    float cs, sn;  // direction of the first family of lines
    float k;       // half-width of a line's soft edge, in units of the line profile
    Rgb paper, ink;
};

Engraving read_engraving(const ParamReader& p)
{
    const float spaced = p.pixels(Spacing);
    const float spacing = at_least(spaced, 2.0f);
    const float angle = p.angle(Angle);
    const float sepia = p.percent(Sepia);
    return {spacing,
            p.percent(Depth),
            std::cos(angle),
            std::sin(angle),
            1.2f / spacing,
            {0.97f - sepia * 0.0100000501f, 0.97f - sepia * 0.0600000024f, 0.97f - sepia * 0.170000017f},
            {sepia * 0.14f + 0.06f, sepia * 0.05f + 0.06f, 0.07f - sepia * 0.02f}};
}

// How much of the pixel (x, y) a family of lines across direction (p, q)
// covers, for lines of half-width `width` in units of the spacing: 1 within
// width - k of a line's centre, 0 beyond width + k, a smoothstep between.
inline float line_cover(const Engraving& s, float x, float y, float p, float q, float width)
{
    const float u = (y * q + x * p) / s.spacing;
    const float d = std::fabs((u - std::floor(u)) - 0.5f) * 2.0f;
    const float z = clamp01((d - (width - s.k)) / ((s.k + width) - (width - s.k)));
    return 1.0f - smoothstep(z);
}

void run_engraving(Image& image, const Engraving& s)
{
    Image tone = image;
    box_blur(tone, s.spacing * 0.45f, s.spacing * 0.45f);
    // The pixel's own colour is not read: the lines take their tone from the blurred copy.
    tone_rows(image, [&](int32_t y) {
        const float* blurred_row = tone.row(y);
        const float fy = static_cast<float>(y);
        return [&s, blurred_row, fy](Rgb, int32_t x) {
            const float* blurred = blurred_row + 4 * static_cast<size_t>(x);
            const float fx = static_cast<float>(x);
            // A fully transparent neighbourhood counts as white paper.
            const float ab = blurred[3];
            const float l = ab > 0.0f ? clamp01(luma(blurred[0], blurred[1], blurred[2]) / ab) : 1.0f;
            const float v = (s.depth + 1.0f) * (l - 0.5f);
            const float h = v >= -0.5f ? std::min(v + 0.5f, 1.0f) : 0.0f;
            const float c1 = line_cover(s, fx, fy, s.cs, s.sn, 1.0f - h);
            // The cross lines appear only in the dark tones.
            const float t = clamp01((0.42f - h) * 1.9f);
            const float c2 = line_cover(s, fx, fy, -s.sn, s.cs, t);
            const float m = std::max(c2, c1);
            return Rgb{(s.ink.r - s.paper.r) * m + s.paper.r, (s.ink.g - s.paper.g) * m + s.paper.g,
                       (s.ink.b - s.paper.b) * m + s.paper.b};
        };
    });
}

} // namespace

constinit const EffectDesc effect::engraving = describe(
    "engraving", "Engraving", category_stylize,
    "Tone as the thickness of lines, like the portrait on a banknote.",
    controls, Timing::Still, render_entry<controls, read_engraving, run_engraving>);

} // namespace brimbox
