// Film Print.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/looks/film_print.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "effects/looks/looks-inl.h"
#include "plugin/render_road-inl.h"

#ifndef BRIMBOX_FILM_PRINT_ONCE
#define BRIMBOX_FILM_PRINT_ONCE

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

// What a frame's pixels need: the settings, lift and contrast, and for the
// plain form the table below.
struct FilmPrintFrame {
    FilmPrint s;
    float lift;
    float contrast;
    // A channel's print response depends only on its byte and the alpha byte,
    // so the plain form works it out once per frame for all 256 x 256 pairs,
    // with the same division by alpha as the pixel's own: printed[256 x alpha
    // + byte]. (The vector kernels work out each pixel's own faster.)
    FloatBuffer printed;
};

FilmPrintFrame film_print_frame(const FilmPrint& s, bool with_table)
{
    FilmPrintFrame f{s, 0.03f * (1.0f - s.density), 0.5f * s.density + 0.35f, {}};
    if (!with_table) return f;
    f.printed = FloatBuffer(256 * 256, true);
    parallel_for(255, [&](int32_t i) {
        const float a = channel_from_byte(i + 1);
        float* row = f.printed.data() + 256 * (i + 1);
        for (int32_t c = 0; c < 256; ++c) row[c] = print_channel(channel_from_byte(c) / a, f.lift, f.contrast);
    });
    return f;
}

// The plain form: one pixel at a time, through the table.
auto film_print_plain(const FilmPrintFrame& f)
{
    return [&f](int32_t) {
        return [&f](float* px, int32_t) {
            const float* row = f.printed.data() + 256 * byte_of_channel(px[3]);
            tone_pixel(px, [&](Rgb c) {
                const Rgb tone{row[byte_of_channel(px[0])], row[byte_of_channel(px[1])], row[byte_of_channel(px[2])]};
                return print_colour(c, tone, f.s.warmth, f.s.amount);
            });
        };
    };
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_FILM_PRINT_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

bool film_print_reads_table() { return !has_vectors; }

// Row y, several neighbouring pixels at a time, as the plain form; each
// channel's print response is worked out as the table's was.
void film_print_row(const FilmPrintFrame& f, uint8_t* bytes, int32_t width, int32_t y)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const V one = hn::Set(d, 1.0f);
    const auto times = [&](float k, V v) { return hn::Mul(hn::Set(d, k), v); };
    const auto print_lanes = [&](V x) {
        const V shoulder = Clamp01(d, hn::Div(hn::Mul(hn::Add(times(2.51f, x), hn::Set(d, 0.03f)), x),
                                              hn::Add(hn::Mul(hn::Add(times(2.43f, x), hn::Set(d, 0.59f)), x),
                                                      hn::Set(d, 0.14f))));
        const V t = hn::Add(times(0.97f, x), times(0.291f, hn::Sub(shoulder, x)));
        const V u = hn::Add(t, hn::Set(d, f.lift));
        return hn::Add(u, hn::Mul(hn::Sub(SCurve(d, u), u), hn::Set(d, f.contrast)));
    };
    const V warmth = hn::Set(d, f.s.warmth);
    PixelRowOfBytes(bytes, width, film_print_plain(f)(y), [&](size_t, V& r, V& g, V& b, V a) {
        TonePixels(d, r, g, b, a, [&](V& sr, V& sg, V& sb) {
            const V tr = print_lanes(sr), tg = print_lanes(sg), tb = print_lanes(sb);
            const V luma = Luma(d, tr, tg, tb);
            const V dark = hn::Sub(one, luma);
            const V wr = hn::Add(tr, hn::Mul(warmth, hn::Sub(times(0.05f, luma), times(0.02f, dark))));
            const V wg = hn::Add(tg, hn::Set(d, 0.012f * f.s.warmth));
            const V wb = hn::Add(tb, hn::Mul(warmth, hn::Sub(times(0.03f, dark), times(0.06f, luma))));
            const V centred = hn::Sub(times(2.0f, luma), one);
            const V sat = hn::Sub(hn::Set(d, 1.08f), times(0.378f, hn::Mul(centred, centred)));
            const auto mixed = [&](V x0, V x2) {
                const V x3 = hn::Add(luma, hn::Mul(hn::Sub(x2, luma), sat));
                return hn::Add(x0, hn::Mul(hn::Sub(x3, x0), hn::Set(d, f.s.amount)));
            };
            sr = mixed(sr, wr);
            sg = mixed(sg, wg);
            sb = mixed(sb, wb);
        });
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(film_print_reads_table);
HWY_EXPORT(film_print_row);

auto film_print_pixels(const FilmPrint& s, int32_t, int32_t)
{
    const bool with_table = HWY_DYNAMIC_DISPATCH(film_print_reads_table)();
    return byte_rows([f = film_print_frame(s, with_table)](uint8_t* bytes, int32_t width, int32_t y) {
        HWY_DYNAMIC_DISPATCH(film_print_row)(f, bytes, width, y);
    });
}

} // namespace

constinit const EffectDesc effect::film_print = describe(
    "film_print", "Film Print", category_looks,
    "The tone curve and colour of a projected film print.",
    controls, Timing::Still, pixels_entry<controls, read_film_print, film_print_pixels>);

} // namespace brimbox
#endif // HWY_ONCE
