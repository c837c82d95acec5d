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

// Warmth split by brightness, saturation that follows it, and the mix with
// the input colour, on a colour whose channels went through print_channel.
Rgb print_colour(const Rgb& input, const Rgb& tone, float warmth, float amount)
{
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
    return {mixed(input.r, warm.r), mixed(input.g, warm.g), mixed(input.b, warm.b)};
}

} // namespace

void film_print_tone(Rgb& colour, float density, float warmth, float amount)
{
    const float lift = 0.03f * (1.0f - density);
    const float contrast = 0.5f * density + 0.35f;
    const Rgb tone{print_channel(colour.r, lift, contrast), print_channel(colour.g, lift, contrast),
                   print_channel(colour.b, lift, contrast)};
    colour = print_colour(colour, tone, warmth, amount);
}

namespace {

struct FilmPrint {
    float amount;
    float density;
    float warmth;
};

FilmPrint read_film_print(const ParamReader& p) { return {p.percent(Amount), p.percent(Density), p.percent(Warmth)}; }

// A channel's print response depends only on its byte and the alpha byte, so
// it is worked out once per frame for all 256 x 256 pairs, with the same
// division by alpha as the pixel's own: printed[256 x alpha + byte].
auto film_print_pixels(const FilmPrint& s, int32_t, int32_t)
{
    const float lift = 0.03f * (1.0f - s.density);
    const float contrast = 0.5f * s.density + 0.35f;
    FloatBuffer printed(256 * 256, true);
    parallel_for(255, [&](int32_t i) {
        const float a = channel_from_byte(i + 1);
        float* row = printed.data() + 256 * (i + 1);
        for (int32_t c = 0; c < 256; ++c) row[c] = print_channel(channel_from_byte(c) / a, lift, contrast);
    });
    return [s, printed = std::move(printed)](int32_t) {
        return [&s, &printed](float* px, int32_t) {
            const float* row = printed.data() + 256 * byte_of_channel(px[3]);
            tone_pixel(px, [&](Rgb c) {
                const Rgb tone{row[byte_of_channel(px[0])], row[byte_of_channel(px[1])], row[byte_of_channel(px[2])]};
                return print_colour(c, tone, s.warmth, s.amount);
            });
        };
    };
}

} // namespace

constinit const EffectDesc effect::film_print = describe(
    "film_print", "Film Print", category_looks,
    "The tone curve and colour of a projected film print.",
    controls, Timing::Still, pixels_entry<controls, read_film_print, film_print_pixels>);

} // namespace brimbox
