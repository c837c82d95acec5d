// Light Sweep.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/light/light_sweep.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "plugin/render_road-inl.h"

#ifndef BRIMBOX_LIGHT_SWEEP_ONCE
#define BRIMBOX_LIGHT_SWEEP_ONCE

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

// What a frame's pixels need: where the band lies across the picture.
struct SweepFrame {
    bool resting; // in the pause: no shine is drawn
    float ca, sa;
    float lo, span; // the corners' projections span [lo, lo + span]
    float pos;      // the band's centre on that span, 0..1 across the picture
    float band;     // its width there
    float intensity;
};

SweepFrame sweep_frame(const LightSweep& s, int32_t width, int32_t height)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float ca = s.cos_angle;
    const float sa = s.sin_angle;
    // The pause: after the crossing nothing is drawn, unless an offset moved the
    // start of the crossing into the picture.
    const bool resting = s.progress > 1.0001f && s.offset <= 0.0f;
    // Projections x ca + y sa of the picture's corners span [lo, lo + span].
    const float span = std::fabs(sa) * h + std::fabs(ca) * w;
    const float lo = (sa >= 0.0f ? 0.0f : h * sa) + (ca >= 0.0f ? 0.0f : w * ca);
    const float pos = ((s.width * 1.5f + 1.0f) - (s.width * -1.5f)) * s.progress + (s.width * -1.5f);
    return {resting, ca, sa, lo, span, pos, at_least(s.width, 0.01f), s.intensity};
}

// The shine that a pixel of straight luma l and alpha a gets from the band's
// core and glow: NaN only comes from parameters that are NaN or infinite (or
// 0 x inf far from the band), and such a shine adds nothing rather than
// blacking the pixel out.
inline float shine(const SweepFrame& f, float core, float glow, float a, float l)
{
    const float e = ((core * 0.45f + glow * 0.75f) * f.intensity) * (a * (l * 0.55f + 0.45f));
    return e == e ? e : 0.0f;
}

// The plain form: one pixel at a time.
auto light_sweep_plain(const SweepFrame& f)
{
    return [f](int32_t y) {
        const float fy = static_cast<float>(y);
        return [f, fy](float* px, int32_t x) {
            if (f.resting) return;
            const float d = (((fy * f.sa + static_cast<float>(x) * f.ca) - f.lo) / f.span - f.pos) / f.band;
            const float q = d * d;
            const float core = std::exp(q * -40.0f);
            const float glow = std::exp(q * -4.0f);
            const float a = px[3];
            const float l = a > 0.0f ? luma(px[0], px[1], px[2]) / a : 0.0f;
            const float e = shine(f, core, glow, a, l);
            for (int c = 0; c < 3; ++c) px[c] = std::min((1.0f - px[c] * 0.35f) * e + px[c], a);
        };
    };
}

// expf of an argument below ln(2^-150), about -103.97, is +0 (it underflows
// below the smallest subnormal): where the band is far away that is known
// without the call.
inline float band_exp(float v) { return v < -104.0f ? 0.0f : std::exp(v); }

} // namespace
} // namespace brimbox

#endif // BRIMBOX_LIGHT_SWEEP_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// expf on every lane, a scalar call per lane; none where band_exp knows the
// result, and no test per lane unless the vector lies partly that far.
template <class D>
hn::Vec<D> ExpLanes(D d, hn::Vec<D> v)
{
    const auto far = hn::Lt(v, hn::Set(d, -104.0f));
    if (hn::AllTrue(d, far)) return hn::Zero(d);
    HWY_ALIGN float lanes[HWY_MAX_BYTES / sizeof(float)];
    hn::Store(v, d, lanes);
    const size_t n = hn::Lanes(d);
    if (hn::AllFalse(d, far)) {
        for (size_t i = 0; i < n; ++i) lanes[i] = std::exp(lanes[i]);
    } else {
        for (size_t i = 0; i < n; ++i) lanes[i] = band_exp(lanes[i]);
    }
    return hn::Load(d, lanes);
}

// Row y, several neighbouring pixels at a time, as the plain form.
void light_sweep_row(const SweepFrame& f, uint8_t* bytes, int32_t width, int32_t y)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    using V = hn::Vec<decltype(d)>;
    const V along_row = hn::Set(d, static_cast<float>(y) * f.sa);
    const V one = hn::Set(d, 1.0f);
    const auto lane_index = hn::Iota(di, 0);
    PixelRowOfBytes(bytes, width, light_sweep_plain(f)(y), [&](size_t x, V& r, V& g, V& b, V a) {
        if (f.resting) return;
        // Transparent pixels get no shine (e is 0 whatever the band gives, or
        // NaN, which counts as 0), and the write-back alone limits their
        // colour to the alpha: titles leave whole runs of them.
        const auto shown = hn::Gt(a, hn::Zero(d));
        if (hn::AllFalse(d, shown)) return;
        const V fx = hn::ConvertTo(d, hn::Add(lane_index, hn::Set(di, static_cast<int32_t>(x))));
        const V across = hn::Div(hn::Sub(hn::Add(along_row, hn::Mul(fx, hn::Set(d, f.ca))), hn::Set(d, f.lo)),
                                 hn::Set(d, f.span));
        const V dist = hn::Div(hn::Sub(across, hn::Set(d, f.pos)), hn::Set(d, f.band));
        const V q = hn::Mul(dist, dist);
        const V core = ExpLanes(d, hn::Mul(q, hn::Set(d, -40.0f)));
        const V glow = ExpLanes(d, hn::Mul(q, hn::Set(d, -4.0f)));
        const V l = hn::IfThenElseZero(shown, hn::Div(Luma(d, r, g, b), a));
        const V lift = hn::Mul(hn::Add(hn::Mul(core, hn::Set(d, 0.45f)), hn::Mul(glow, hn::Set(d, 0.75f))),
                               hn::Set(d, f.intensity));
        V e = hn::Mul(lift, hn::Mul(a, hn::Add(hn::Mul(l, hn::Set(d, 0.55f)), hn::Set(d, 0.45f))));
        e = hn::IfThenElseZero(hn::Eq(e, e), e);
        const auto shone = [&](V c) {
            const V v = hn::Add(hn::Mul(hn::Sub(one, hn::Mul(c, hn::Set(d, 0.35f))), e), c);
            return hn::IfThenElse(hn::Lt(a, v), a, v); // std::min(v, a)
        };
        r = shone(r);
        g = shone(g);
        b = shone(b);
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(light_sweep_row);

auto light_sweep_pixels(const LightSweep& s, int32_t width, int32_t height)
{
    return byte_rows([f = sweep_frame(s, width, height)](uint8_t* bytes, int32_t w, int32_t y) {
        HWY_DYNAMIC_DISPATCH(light_sweep_row)(f, bytes, w, y);
    });
}

} // namespace

constinit const EffectDesc effect::light_sweep = describe(
    "light_sweep", "Light Sweep", category_light,
    "A shine that travels across the picture; made for titles and logos.",
    controls, Timing::Moving, pixels_entry<controls, read_light_sweep, light_sweep_pixels>);

} // namespace brimbox
#endif // HWY_ONCE
