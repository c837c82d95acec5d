// Heat Haze.
#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Strength, Size, Speed, Rise, ControlCount };

constexpr ParamDesc controls[] = {
    {"strength", "Strength", 0, 60, 14, 1, unit_pixels},
    {"size", "Size", 10, 400, 60, 5, unit_pixels},
    {"speed", "Speed", 0, 5, 1, 0.1, unit_none},
    {"rise", "From below", 0, 100, 60, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct HeatHaze {
    float strength; // pixels
    float size;     // pixels per noise cell, at least 4
    float rise;     // how much weaker the shimmer is at the top than at the bottom
    float phase;    // time x speed: how far the fields have drifted
};

HeatHaze read_heat_haze(const ParamReader& p)
{
    // Below 4 pixels the noise turns into grain; a NaN size also takes 4.
    const float size = p.pixels(Size);
    return {p.pixels(Strength), at_least(size, 4.0f), p.percent(Rise), to_float(p.time()) * p.number(Speed)};
}

void run_heat_haze(Image& image, const HeatHaze& s)
{
    const Image source = image;
    const float height = static_cast<float>(image.height);
    // The drift terms are the same for every pixel of the frame.
    const float drift_first = s.phase * 1.6f;
    const float drift_second = s.phase * 0.4f;
    const float wave_drift = s.phase * 3.0f;
    parallel_for(image.height, [&](int32_t y) {
        const float fy = static_cast<float>(y);
        const float row_factor = ((fy / height) - 1.0f) * s.rise + 1.0f;
        const float v = fy / s.size + drift_first;
        FractalNoise across(3, 3), along(8, 3);
        for (int32_t x = 0; x < image.width; ++x) {
            const float fx = static_cast<float>(x);
            const float u = fx / s.size;
            const float a = across(u, v);
            const float b = along(u + 19.0f, drift_second + v);
            const float w = std::sin(v * 2.2f + wave_drift + u);
            const float sx = (((a + a) + w * 0.5f) - 1.0f) * s.strength * row_factor + fx;
            const float sy = ((b * 1.2f) - 0.6f) * s.strength * row_factor + fy;
            image.set(x, y, sample_bilinear(source, sx, sy));
        }
    });
}

} // namespace

constinit const EffectDesc effect::heat_haze = describe(
    "heat_haze", "Heat Haze", category_distort,
    "The air shimmers, as over a hot road or a fire.",
    controls, Timing::Moving, render_entry<controls, read_heat_haze, run_heat_haze>);

} // namespace brimbox
