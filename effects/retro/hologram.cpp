// Hologram.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

// In double, so that late times still step cleanly: floor, not truncation, so
// negative times step down too. A time that is not a number gives step 0, and
// steps beyond the int32 range hold at its ends.
int32_t hologram_time_step(double time) { return trunc_to_int(std::floor(time * 14.0)); }

namespace {

enum Control { Amount, Hue, Lines, Unrest, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 100, 1, unit_percent},
    {"hue", "Colour", 0, 360, 188, 1, unit_degrees},
    {"lines", "Lines", 0, 100, 60, 1, unit_percent},
    {"unrest", "Unrest", 0, 100, 45, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Hologram {
    float amount;
    float lines;
    float unrest;
    float scale;
    float time;
    int32_t time_step; // fourteenths of a second since 0; flicker and slips change with it
    Rgb tint;
    float flicker;
    float band; // centre of the bright band, as a fraction of the height
};

Hologram read_hologram(const ParamReader& p)
{
    Hologram s{};
    s.amount = p.percent(Amount);
    s.lines = p.percent(Lines);
    s.unrest = p.percent(Unrest);
    s.scale = p.scale();
    s.time = to_float(p.time());
    s.time_step = hologram_time_step(p.time());
    s.tint = hue_to_rgb(p.hue(Hue), 0.8f, 1.0f);
    s.flicker = 1.0f - (hash_unit(s.time_step, 7, 3) * s.unrest) * 0.28f;
    s.band = std::fmod(s.time * 0.35f, 1.4f) - 0.2f;
    return s;
}

// One row of the picture read as an image one pixel high.
struct RowPicture {
    const float* row;
    int32_t width;
    const float* pixel(int32_t x, int32_t) const { return row + 4 * static_cast<ptrdiff_t>(x); }
};

// Every sample of a row lies on that row (its weight on the next row is 0,
// and the source is finite), so the effect runs row by row.
auto hologram_rows(const Hologram& s, int32_t width, int32_t image_height)
{
    const float height = static_cast<float>(image_height);
    const float step_noise_y = static_cast<float>(s.time_step) * 0.7f;
    const float trail = s.scale * 3.0f;
    const float slip_reach = s.unrest * s.scale;
    return [=](int32_t y) {
        const float fy = static_cast<float>(y);
        const float v = fy / height;
        float slip = 0.0f;
        if (value_noise(v * 18.0f, step_noise_y, 11) > 0.78f)
            slip = ((hash_unit(trunc_to_int(v * 18.0f), s.time_step, 5) - 0.5f) * 70.0f) * slip_reach;
        const float scan = 1.0f - (std::sin((fy / s.scale) * 1.6f + s.time * 9.0f) * 0.275f + 0.275f) * s.lines;
        const float from_band = v - s.band;
        const float boost = std::exp(from_band * from_band * -81.0f) * 0.5f + 1.0f;
        const float gain = (scan * s.flicker) * boost;
        return [=](const float* source_row, float* out) {
            const RowPicture source{source_row, width};
            const AxisSample row{0, 0, 0.0f};
            for (int32_t x = 0; x < width; ++x) {
                const float sx = static_cast<float>(x) + slip;
                const Rgba p = blend_bilinear(source, axis_sample(sx, width), row);
                const Rgba q = blend_bilinear(source, axis_sample(sx + trail, width), row);
                const float lp = luma(p.r, p.g, p.b);
                const float lq = luma(q.r, q.g, q.b);
                const float c = p.a * 0.1f + lp * 1.25f;
                float tr = clamp01(c * s.tint.r * gain);
                const float tg = clamp01(c * s.tint.g * gain);
                const float tb = clamp01(c * s.tint.b * gain);
                tr = clamp01(lq * 0.25f * gain + tr);
                auto mix = [&](float target, float own) {
                    const float m = (target - own) * s.amount + own;
                    return m < p.a ? m : p.a;
                };
                out[4 * x] = mix(tr, p.r);
                out[4 * x + 1] = mix(tg, p.g);
                out[4 * x + 2] = mix(tb, p.b);
                out[4 * x + 3] = p.a;
            }
        };
    };
}

} // namespace

constinit const EffectDesc effect::hologram = describe(
    "hologram", "Hologram", category_glitch,
    "A flickering projection in one colour, with lines that slip.",
    controls, Timing::Moving, rows_entry<controls, read_hologram, hologram_rows>);

} // namespace brimbox
