// Light Sweep.
#include <algorithm>
#include <cmath>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"

namespace brimbox {

namespace {

enum Control { Intensity, Width, Angle, Seconds, Pause, Offset, ControlCount };

constexpr ParamDesc controls[] = {
    {"intensity", "Brightness", 0, 100, 60, 1, unit_percent},
    {"width", "Width", 2, 60, 14, 1, unit_percent},
    {"angle", "Angle", -90, 90, 20, 1, unit_degrees},
    {"seconds", "Duration", 0.2, 10, 2, 0.1, unit_seconds},
    {"pause", "Pause", 0, 10, 1, 0.1, unit_seconds},
    {"offset", "Position", 0, 100, 0, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct LightSweep {
    float intensity;
    float width;    // band width, as a fraction of the distance travelled
    float progress; // where the band is: 0 just before the picture, 1 just past it
    float offset;
    float cos_angle, sin_angle;
};

// Time within the current cycle. A period of 0 or less (a pause of -duration or
// below) or a time that is not finite leaves the remainder undefined; the band
// then stays where a cycle starts. For a period shrinking to 0 that is the limit.
float time_in_cycle(float time, float seconds, float pause)
{
    const float period = seconds + pause;
    if (!(period > 0.0f)) return 0.0f;
    const float t = std::fmod(time, period);
    return t == t ? t : 0.0f;
}

LightSweep read_light_sweep(const ParamReader& p)
{
    // A NaN duration is raised to the minimum like any other below it.
    const float seconds = at_least(p.number(Seconds), 0.1f);
    const float offset = p.percent(Offset);
    const float t = time_in_cycle(to_float(p.time()), seconds, p.number(Pause));
    const float angle = p.angle(Angle);
    return {p.percent(Intensity), p.percent(Width), t / seconds + offset, offset, std::cos(angle), std::sin(angle)};
}

auto light_sweep_pixels(const LightSweep& s, int32_t width, int32_t height)
{
    // The pause: after the crossing nothing is drawn, unless an offset moved the
    // start of the crossing into the picture.
    const bool resting = s.progress > 1.0001f && s.offset <= 0.0f;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float ca = s.cos_angle;
    const float sa = s.sin_angle;
    // Projections x ca + y sa of the picture's corners span [lo, lo + span].
    const float span = std::fabs(sa) * h + std::fabs(ca) * w;
    const float lo = (sa >= 0.0f ? 0.0f : h * sa) + (ca >= 0.0f ? 0.0f : w * ca);
    const float pos = ((s.width * 1.5f + 1.0f) - (s.width * -1.5f)) * s.progress + (s.width * -1.5f);
    const float band = at_least(s.width, 0.01f);
    const float intensity = s.intensity;
    return [=](int32_t y) {
        const float fy = static_cast<float>(y);
        return [=](float* px, int32_t x) {
            if (resting) return;
            const float d = (((fy * sa + static_cast<float>(x) * ca) - lo) / span - pos) / band;
            const float q = d * d;
            const float core = std::exp(q * -40.0f);
            const float glow = std::exp(q * -4.0f);
            const float a = px[3];
            const float l = a > 0.0f ? luma(px[0], px[1], px[2]) / a : 0.0f;
            float e = ((core * 0.45f + glow * 0.75f) * intensity) * (a * (l * 0.55f + 0.45f));
            // NaN only comes from parameters that are NaN or infinite (or 0 x inf
            // far from the band): such a shine adds nothing rather than blacking
            // the pixel out.
            if (!(e == e)) e = 0.0f;
            for (int c = 0; c < 3; ++c) px[c] = std::min((1.0f - px[c] * 0.35f) * e + px[c], a);
        };
    };
}

} // namespace

constinit const EffectDesc effect::light_sweep = describe(
    "light_sweep", "Light Sweep", category_light,
    "A shine that travels across the picture; made for titles and logos.",
    controls, Timing::Moving, pixels_entry<controls, read_light_sweep, light_sweep_pixels>);

} // namespace brimbox
