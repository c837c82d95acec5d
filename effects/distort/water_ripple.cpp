// Water Ripple.
#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { X, Y, Height, Length, Speed, Calm, ControlCount };

constexpr ParamDesc controls[] = {
    {"x", "Centre X", 0, 100, 50, 1, unit_percent},
    {"y", "Centre Y", 0, 100, 50, 1, unit_percent},
    {"height", "Height", 0, 80, 14, 1, unit_pixels},
    {"length", "Ring spacing", 10, 600, 90, 5, unit_pixels},
    {"speed", "Speed", -5, 5, 1, 0.1, unit_none},
    {"calm", "Fades out", 0, 100, 50, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct WaterRipple {
    float x, y;   // centre as fractions of the width and height
    float height; // largest displacement, pixels
    float length; // ring spacing, pixels, at least 6
    float calm;   // how much the rings flatten towards one diagonal away
    float phase;  // radians the rings have travelled
};

WaterRipple read_water_ripple(const ParamReader& p)
{
    // Rings closer than 6 pixels only make noise; a NaN spacing also takes 6.
    const float length = p.pixels(Length);
    const float phase = (to_float(p.time()) * p.number(Speed)) * 6.2831855f;
    return {p.percent(X), p.percent(Y), p.pixels(Height), at_least(length, 6.0f), p.percent(Calm), phase};
}

// A lit colour channel stays a valid premultiplied value: 0..alpha (NaN gives 0).
inline float lit(float c, float delta, float alpha)
{
    float v = c + delta;
    v = at_least(v, 0.0f);
    return v < alpha ? v : alpha;
}

void run_water_ripple(Image& image, const WaterRipple& s)
{
    const Image source = image;
    const float w = static_cast<float>(image.width);
    const float h = static_cast<float>(image.height);
    const float cx = w * s.x;
    const float cy = h * s.y;
    const float diag = std::sqrt(w * w + h * h);
    const float calm9 = s.calm * 9.0f;
    // Without waves there is nothing to light.
    const float k = s.height > 0.0f ? 0.03f : 0.0f;
    parallel_for(image.height, [&](int32_t py) {
        const float fy = static_cast<float>(py);
        const float dy = fy - cy;
        for (int32_t px = 0; px < image.width; ++px) {
            const float fx = static_cast<float>(px);
            const float dx = fx - cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float damping = (calm9 * d) / diag + 1.0f;
            const float a = ((d + d) / s.length) * 3.14159274f - s.phase;
            const float shift = std::sin(a) / damping * s.height;
            const float ux = d > 0.0f ? dx / d : 0.0f;
            const float uy = d > 0.0f ? dy / d : 0.0f;
            Rgba p = sample_bilinear(source, fx + ux * shift, fy + uy * shift);
            const float delta = p.a * ((std::cos(a) / damping) * k);
            p.r = lit(p.r, delta, p.a);
            p.g = lit(p.g, delta, p.a);
            p.b = lit(p.b, delta, p.a);
            image.set(px, py, p);
        }
    });
}

} // namespace

constinit const EffectDesc effect::water_ripple = describe(
    "water_ripple", "Water Ripple", category_distort,
    "Rings spread from a point, as on water.",
    controls, Timing::Moving, render_entry<controls, read_water_ripple, run_water_ripple>);

} // namespace brimbox
