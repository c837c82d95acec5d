// Spotlight.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/light/spotlight.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "plugin/render_road-inl.h"

#ifndef BRIMBOX_SPOTLIGHT_ONCE
#define BRIMBOX_SPOTLIGHT_ONCE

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

// What a frame's pixels need: the spot in pixels.
struct SpotlightFrame {
    Spotlight s;
    float cx, cy;
    float inner, outer;
    float base; // the level outside the spot
};

SpotlightFrame spotlight_frame(const Spotlight& s, int32_t width, int32_t height)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // A NaN size gives the smallest spot rather than a NaN radius.
    const float radius = at_least(s.radius * w, 1.0f);
    return {s, w * s.x, h * s.y, (1.0f - s.softness * 0.9f) * radius, (s.softness * 1.4f + 1.0f) * radius,
            1.0f - s.dim};
}

// The plain form: one pixel at a time.
auto spotlight_plain(const SpotlightFrame& f)
{
    return toned_rows([f](int32_t y) {
        const float dy = static_cast<float>(y) - f.cy;
        return [f, dy](Rgb c, int32_t x) {
            const float dx = static_cast<float>(x) - f.cx;
            const float dist = std::sqrt(dx * dx + dy * dy);
            // With softness 0, inner == outer: the division gives +-infinity, or
            // NaN (clamped to 0, lit) for a pixel at exactly the radius.
            const float m = clamp01((dist - f.inner) / (f.outer - f.inner));
            const float t = 1.0f - smoothstep(m);
            const float level = (1.12f - f.base) * t + f.base;
            // The warm tint follows t, so the dimmed surroundings keep their balance.
            const float warmth = f.s.warmth;
            return Rgb{(warmth * 0.1f * t + 1.0f) * level * c.r, (warmth * 0.03f * t + 1.0f) * level * c.g,
                       (1.0f - warmth * 0.14f * t) * level * c.b};
        };
    });
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_SPOTLIGHT_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// Row y, several neighbouring pixels at a time, as the plain form.
void spotlight_row(const SpotlightFrame& f, uint8_t* bytes, int32_t width, int32_t y)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    using V = hn::Vec<decltype(d)>;
    const float dy = static_cast<float>(y) - f.cy;
    const V dy_squared = hn::Set(d, dy * dy);
    const V one = hn::Set(d, 1.0f);
    const V base = hn::Set(d, f.base);
    const auto lane_index = hn::Iota(di, 0);
    PixelRowOfBytes(bytes, width, spotlight_plain(f)(y), [&](size_t x, V& r, V& g, V& b, V a) {
        const V dx = hn::Sub(hn::ConvertTo(d, hn::Add(lane_index, hn::Set(di, static_cast<int32_t>(x)))),
                             hn::Set(d, f.cx));
        const V dist = hn::Sqrt(hn::Add(hn::Mul(dx, dx), dy_squared));
        const V m = Clamp01(d, hn::Div(hn::Sub(dist, hn::Set(d, f.inner)), hn::Set(d, f.outer - f.inner)));
        const V t = hn::Sub(one, Smoothstep(d, m));
        const V level = hn::Add(hn::Mul(hn::Set(d, 1.12f - f.base), t), base);
        const auto tint = [&](float k) { return hn::Mul(hn::Set(d, f.s.warmth * k), t); };
        TonePixels(d, r, g, b, a, [&](V& sr, V& sg, V& sb) {
            sr = hn::Mul(hn::Mul(hn::Add(tint(0.1f), one), level), sr);
            sg = hn::Mul(hn::Mul(hn::Add(tint(0.03f), one), level), sg);
            sb = hn::Mul(hn::Mul(hn::Sub(one, tint(0.14f)), level), sb);
        });
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(spotlight_row);

auto spotlight_pixels(const Spotlight& s, int32_t width, int32_t height)
{
    return byte_rows([f = spotlight_frame(s, width, height)](uint8_t* bytes, int32_t w, int32_t y) {
        HWY_DYNAMIC_DISPATCH(spotlight_row)(f, bytes, w, y);
    });
}

} // namespace

constinit const EffectDesc effect::spotlight = describe(
    "spotlight", "Spotlight", category_light,
    "Light on one place and darkness around it. Move it with keyframes.",
    controls, Timing::Still, pixels_entry<controls, read_spotlight, spotlight_pixels>);

} // namespace brimbox
#endif // HWY_ONCE
