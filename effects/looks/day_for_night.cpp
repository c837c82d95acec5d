// Day for Night.
#include <cmath>

#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { Amount, Moon, Lights, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 85, 1, unit_percent},
    {"moon", "Moonlight", 0, 100, 60, 1, unit_percent},
    {"lights", "Keep lights", 0, 100, 50, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct DayForNight {
    float amount; // share of the night picture in the result
    float lights; // how much of the brightest parts keeps its daylight colour
    Rgb moonlight; // channel factors of the cool tint
};

DayForNight read_day_for_night(const ParamReader& p)
{
    const float moon = p.percent(Moon);
    return {p.percent(Amount), p.percent(Lights), {1.0f - 0.45f * moon, 1.0f - 0.16f * moon, 1.0f + 0.2f * moon}};
}

// Darker towards the corners: none within 0.35 of the half-diagonal from the
// centre, growing smoothly to 35 % at distance 1.
float edge_factor(float dx, float dy)
{
    const float d = std::sqrt(dx * dx + dy * dy);
    const float v = clamp01((d - 0.35f) * 1.5384616f);
    return 1.0f - (1.05f - 0.7f * v) * v * v;
}

auto day_for_night_pixels(const DayForNight& s, int32_t frame_width, int32_t frame_height)
{
    const float width = static_cast<float>(frame_width);
    const float height = static_cast<float>(frame_height);
    const float cx = width * 0.5f;
    const float cy = height * 0.5f;
    const float half_diagonal = std::sqrt((height * height + width * width) * 0.25f);
    return toned_pixels([=](Rgb c, int32_t x, int32_t y) {
        const float luma_day = luma(c.r, c.g, c.b);
        // Night colour: brightness 0.42 Y^1.55, keeping 38 % of the colour's distance from grey.
        Rgb night{0.0f, 0.0f, 0.0f};
        if (luma_day > 0.0001f) {
            const float scale = std::pow(luma_day, 1.55f) * 0.42f / luma_day;
            night = {scale * (c.r + (luma_day - c.r) * 0.62f), scale * (c.g + (luma_day - c.g) * 0.62f),
                     scale * (c.b + (luma_day - c.b) * 0.62f)};
        }
        const float edge = edge_factor((static_cast<float>(x) - cx) / half_diagonal,
                                       (static_cast<float>(y) - cy) / half_diagonal);
        night = {night.r * s.moonlight.r * edge, night.g * s.moonlight.g * edge, night.b * s.moonlight.b * edge};
        // Bright lights (luma above 0.78) partly keep 92 % of their daylight colour.
        const float keep = smooth_weight(clamp01((luma_day - 0.78f) * 4.999999f)) * s.lights;
        auto result = [&](float day, float n) {
            const float lit = n + (0.92f * day - n) * keep;
            return day + (lit - day) * s.amount;
        };
        return Rgb{result(c.r, night.r), result(c.g, night.g), result(c.b, night.b)};
    });
}

} // namespace

constinit const EffectDesc effect::day_for_night = describe(
    "day_for_night", "Day for Night", category_looks,
    "Turns daylight footage into a moonlit night; bright lights stay.",
    controls, Timing::Still, pixels_entry<controls, read_day_for_night, day_for_night_pixels>);

} // namespace brimbox
