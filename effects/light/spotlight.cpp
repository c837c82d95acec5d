// Spotlight.
#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { X, Y, Radius, Softness, Dim, Warmth, ControlCount };

constexpr ParamDesc controls[] = {
    {"x", "Position X", 0, 100, 50, 1, unit_percent},
    {"y", "Position Y", 0, 100, 45, 1, unit_percent},
    {"radius", "Size", 3, 100, 28, 1, unit_percent},
    {"softness", "Softness", 0, 100, 45, 1, unit_percent},
    {"dim", "Darkness around", 0, 100, 75, 1, unit_percent},
    {"warmth", "Warmth", 0, 100, 20, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Spotlight {
    float x, y;   // the centre, as fractions of width and height
    float radius; // as a fraction of the width
    float softness;
    float dim;
    float warmth;
};

Spotlight read_spotlight(const ParamReader& p)
{
    // A dim or warmth that is not finite would make every colour NaN (inf - inf,
    // 0 x inf), which the write-back turns into black; such a value counts as 0.
    return {p.percent(X), p.percent(Y), p.percent(Radius), p.percent(Softness), finite_or(p.percent(Dim), 0.0f),
            finite_or(p.percent(Warmth), 0.0f)};
}

auto spotlight_pixels(const Spotlight& s, int32_t width, int32_t height)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float cx = w * s.x;
    const float cy = h * s.y;
    // A NaN size gives the smallest spot rather than a NaN radius.
    const float radius = at_least(s.radius * w, 1.0f);
    const float inner = (1.0f - s.softness * 0.9f) * radius;
    const float outer = (s.softness * 1.4f + 1.0f) * radius;
    const float base = 1.0f - s.dim;
    return toned_rows([=](int32_t y) {
        const float dy = static_cast<float>(y) - cy;
        return [=](Rgb c, int32_t x) {
            const float dx = static_cast<float>(x) - cx;
            const float dist = std::sqrt(dx * dx + dy * dy);
            // With softness 0, inner == outer: the division gives +-infinity, or
            // NaN (clamped to 0, lit) for a pixel at exactly the radius.
            const float m = clamp01((dist - inner) / (outer - inner));
            const float t = 1.0f - smoothstep(m);
            const float level = (1.12f - base) * t + base;
            // The warm tint follows t, so the dimmed surroundings keep their balance.
            return Rgb{(s.warmth * 0.1f * t + 1.0f) * level * c.r, (s.warmth * 0.03f * t + 1.0f) * level * c.g,
                       (1.0f - s.warmth * 0.14f * t) * level * c.b};
        };
    });
}

} // namespace

constinit const EffectDesc effect::spotlight = describe(
    "spotlight", "Spotlight", category_light,
    "Light on one place and darkness around it. Move it with keyframes.",
    controls, Timing::Still, pixels_entry<controls, read_spotlight, spotlight_pixels>);

} // namespace brimbox
