// Day for Night.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/looks/day_for_night.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "effects/looks/looks-inl.h"
#include "plugin/render_road-inl.h"

#ifndef BRIMBOX_DAY_FOR_NIGHT_ONCE
#define BRIMBOX_DAY_FOR_NIGHT_ONCE

#include <bit>
#include <algorithm>
#include <cmath>
#include <iterator>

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

// What a frame's pixels need: the settings and the picture's centre and
// half-diagonal, in pixels.
struct DayForNightFrame {
    DayForNight s;
    float cx, cy;
    float half_diagonal;
};

DayForNightFrame day_for_night_frame(const DayForNight& s, int32_t frame_width, int32_t frame_height)
{
    const float width = static_cast<float>(frame_width);
    const float height = static_cast<float>(frame_height);
    return {s, width * 0.5f, height * 0.5f, std::sqrt((height * height + width * width) * 0.25f)};
}

// The plain form: one pixel at a time.
auto day_for_night_plain(const DayForNightFrame& f)
{
    return toned_pixels([f](Rgb c, int32_t x, int32_t y) {
        const DayForNight& s = f.s;
        const float luma_day = luma(c.r, c.g, c.b);
        // Night colour: brightness 0.42 Y^1.55, keeping 38 % of the colour's distance from grey.
        Rgb night{0.0f, 0.0f, 0.0f};
        if (luma_day > 0.0001f) {
            const float scale = std::pow(luma_day, 1.55f) * 0.42f / luma_day;
            night = {scale * (c.r + (luma_day - c.r) * 0.62f), scale * (c.g + (luma_day - c.g) * 0.62f),
                     scale * (c.b + (luma_day - c.b) * 0.62f)};
        }
        const float edge = edge_factor((static_cast<float>(x) - f.cx) / f.half_diagonal,
                                       (static_cast<float>(y) - f.cy) / f.half_diagonal);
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

// The night curve Y^1.55 depends only on the luma, and neighbouring pixels
// often share theirs (flat areas, gradients): a row keeps the powers it has
// worked out, by the luma's bits, and asks powf only for lumas it has not
// seen (or whose slot another luma took since).
class NightPowers {
public:
    NightPowers() { std::fill(std::begin(lumas_), std::end(lumas_), 0u); }

    // powf(y, 1.55) for a luma above 0.0001 (so never +0, the empty slot's key).
    float of(float y)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(y);
        const uint32_t slot = (bits * 0x9E3779B1u) >> (32 - slot_bits);
        if (lumas_[slot] != bits) {
            lumas_[slot] = bits;
            powers_[slot] = std::pow(y, 1.55f);
        }
        return powers_[slot];
    }

private:
    static constexpr int slot_bits = 10;
    uint32_t lumas_[1 << slot_bits];
    float powers_[1 << slot_bits];
};

} // namespace
} // namespace brimbox

#endif // BRIMBOX_DAY_FOR_NIGHT_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// Row y, several neighbouring pixels at a time, as the plain form; powf stays
// a scalar call per lane, through the row's NightPowers.
void day_for_night_row(const DayForNightFrame& f, uint8_t* bytes, int32_t width, int32_t y)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    using V = hn::Vec<decltype(d)>;
    const DayForNight& s = f.s;
    const size_t lanes = hn::Lanes(d);
    const V one = hn::Set(d, 1.0f);
    const float dy = (static_cast<float>(y) - f.cy) / f.half_diagonal;
    const V dy_squared = hn::Set(d, dy * dy);
    const auto lane_index = hn::Iota(di, 0);
    NightPowers powers;
    PixelRowOfBytes(bytes, width, day_for_night_plain(f)(y), [&](size_t x, V& r, V& g, V& b, V a) {
        // Edge darkening.
        const V fx = hn::ConvertTo(d, hn::Add(lane_index, hn::Set(di, static_cast<int32_t>(x))));
        const V dx = hn::Div(hn::Sub(fx, hn::Set(d, f.cx)), hn::Set(d, f.half_diagonal));
        const V distance = hn::Sqrt(hn::Add(hn::Mul(dx, dx), dy_squared));
        const V v = Clamp01(d, hn::Mul(hn::Sub(distance, hn::Set(d, 0.35f)), hn::Set(d, 1.5384616f)));
        const V edge = hn::Sub(one, hn::Mul(hn::Mul(hn::Sub(hn::Set(d, 1.05f), hn::Mul(hn::Set(d, 0.7f), v)), v), v));
        TonePixels(d, r, g, b, a, [&](V& sr, V& sg, V& sb) {
            const V luma = Luma(d, sr, sg, sb);
            const auto has_night = hn::Gt(luma, hn::Set(d, 0.0001f));
            HWY_ALIGN float lumas[HWY_MAX_BYTES / sizeof(float)];
            HWY_ALIGN float power[HWY_MAX_BYTES / sizeof(float)];
            hn::Store(luma, d, lumas);
            for (size_t i = 0; i < lanes; ++i) power[i] = lumas[i] > 0.0001f ? powers.of(lumas[i]) : 0.0f;
            const V scale = hn::Div(hn::Mul(hn::Load(d, power), hn::Set(d, 0.42f)), luma);
            const auto night = [&](V c, float moonlight) {
                const V n = hn::IfThenElseZero(
                    has_night, hn::Mul(scale, hn::Add(c, hn::Mul(hn::Sub(luma, c), hn::Set(d, 0.62f)))));
                return hn::Mul(hn::Mul(n, hn::Set(d, moonlight)), edge);
            };
            const V keep = hn::Mul(
                SmoothWeight(d, Clamp01(d, hn::Mul(hn::Sub(luma, hn::Set(d, 0.78f)), hn::Set(d, 4.999999f)))),
                hn::Set(d, s.lights));
            const auto result = [&](V day, V n) {
                const V lit = hn::Add(n, hn::Mul(hn::Sub(hn::Mul(hn::Set(d, 0.92f), day), n), keep));
                return hn::Add(day, hn::Mul(hn::Sub(lit, day), hn::Set(d, s.amount)));
            };
            const V nr = night(sr, s.moonlight.r), ng = night(sg, s.moonlight.g), nb = night(sb, s.moonlight.b);
            sr = result(sr, nr);
            sg = result(sg, ng);
            sb = result(sb, nb);
        });
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(day_for_night_row);

auto day_for_night_pixels(const DayForNight& s, int32_t width, int32_t height)
{
    return byte_rows([f = day_for_night_frame(s, width, height)](uint8_t* bytes, int32_t w, int32_t y) {
        HWY_DYNAMIC_DISPATCH(day_for_night_row)(f, bytes, w, y);
    });
}

} // namespace

constinit const EffectDesc effect::day_for_night = describe(
    "day_for_night", "Day for Night", category_looks,
    "Turns daylight footage into a moonlit night; bright lights stay.",
    controls, Timing::Still, pixels_entry<controls, read_day_for_night, day_for_night_pixels>);

} // namespace brimbox
#endif // HWY_ONCE
