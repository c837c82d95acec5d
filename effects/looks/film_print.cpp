// Film Print.
#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { Amount, Density, Warmth, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 75, 1, unit_percent},
    {"density", "Density", 0, 100, 50, 1, unit_percent},
    {"warmth", "Warmth", 0, 100, 30, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

// Filmic shoulder: steep from 0, rolling off towards 1 for bright values.
float shoulder(float x)
{
    return clamp01(((2.51f * x + 0.03f) * x) / ((2.43f * x + 0.59f) * x + 0.14f));
}

// One channel through the print response, the black lift and the contrast curve.
float print_channel(float x, float lift, float contrast)
{
    const float f = shoulder(x);
    const float t = 0.97f * x + 0.291f * (f - x);
    const float u = t + lift;
    return u + (s_curve(u) - u) * contrast;
}

} // namespace

void film_print_tone(Rgb& colour, float density, float warmth, float amount)
{
    const float lift = 0.03f * (1.0f - density);
    const float contrast = 0.5f * density + 0.35f;
    const Rgb tone{print_channel(colour.r, lift, contrast), print_channel(colour.g, lift, contrast),
                   print_channel(colour.b, lift, contrast)};
    const float y = luma(tone.r, tone.g, tone.b);
    // Warm highlights, cool shadows.
    const Rgb warm{tone.r + warmth * (0.05f * y - 0.02f * (1.0f - y)), tone.g + 0.012f * warmth,
                   tone.b + warmth * (0.03f * (1.0f - y) - 0.06f * y)};
    // Saturation 1.08 in the mid-tones, falling to 0.702 at black and white.
    const float centred = 2.0f * y - 1.0f;
    const float sat = 1.08f - 0.378f * (centred * centred);
    auto mixed = [&](float x0, float x2) {
        const float x3 = y + (x2 - y) * sat;
        return x0 + (x3 - x0) * amount;
    };
    colour = {mixed(colour.r, warm.r), mixed(colour.g, warm.g), mixed(colour.b, warm.b)};
}

namespace {

struct FilmPrint {
    float amount;
    float density;
    float warmth;
};

FilmPrint read_film_print(const ParamReader& p) { return {p.percent(Amount), p.percent(Density), p.percent(Warmth)}; }

void run_film_print(Image& image, const FilmPrint& s)
{
    tone_image(image, [&s](Rgb c, int32_t, int32_t) {
        film_print_tone(c, s.density, s.warmth, s.amount);
        return c;
    });
}

} // namespace

constinit const EffectDesc effect::film_print = describe(
    "film_print", "Film Print", category_looks,
    "The tone curve and colour of a projected film print.",
    controls, Timing::Still, render_entry<controls, read_film_print, run_film_print>);

} // namespace brimbox
