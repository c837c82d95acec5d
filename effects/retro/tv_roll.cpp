// TV Roll.
//
// The snow kernel is compiled once per instruction set (Highway re-includes
// this file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/retro/tv_roll.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/noise-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// The snow over a row of the picture, in place: each pixel's colour moved by
// its alpha x (((its hash in the row - 0.5) x snow) x the row's envelope), and
// kept in 0..1.
void SnowRow(float* row, int32_t width, uint32_t snow_row, float snow, float envelope)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToUnsigned<decltype(df)> du;
    ForEachPixel(df, row, static_cast<size_t>(width), [&](size_t x, auto& r, auto& g, auto& b, auto a) {
        const auto column = hn::Add(hn::Set(du, static_cast<uint32_t>(x)), hn::Iota(du, 0u));
        const auto hash = hash_unit_lanes(df, hn::Mul(column, hn::Set(du, 0x9E3779B1u)), snow_row);
        const auto w = hn::Mul(a, hn::Mul(hn::Mul(hn::Sub(hash, hn::Set(df, 0.5f)), hn::Set(df, snow)),
                                          hn::Set(df, envelope)));
        r = Clamp01(df, hn::Add(w, r));
        g = Clamp01(df, hn::Add(w, g));
        b = Clamp01(df, hn::Add(w, b));
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

HWY_EXPORT(SnowRow);

// The frame number to the nearest whole frame (halves away from zero), held
// at the ends of the int32 range; a frame number that is not a number gives 0.
int32_t tv_roll_snow_seed(double frame_number)
{
    const int64_t n = round_to_int64(frame_number);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

namespace {

enum Control { Speed, Wobble, Snow, Position, ControlCount };

constexpr ParamDesc controls[] = {
    {"speed", "Roll speed", -3, 3, 0.35, 0.05, unit_none},
    {"wobble", "Wobble", 0, 80, 12, 1, unit_pixels},
    {"snow", "Snow", 0, 100, 15, 1, unit_percent},
    {"position", "Position", 0, 100, 0, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct TvRoll {
    float wobble;
    float snow;
    float time;
    float roll; // how far through its cycle the picture has rolled, 0..1
    uint32_t snow_seed;
};

TvRoll read_tv_roll(const ParamReader& p)
{
    TvRoll s{};
    const float speed = p.number(Speed);
    s.wobble = p.pixels(Wobble);
    s.snow = p.percent(Snow);
    const float position = p.percent(Position);
    s.time = to_float(p.time());
    s.roll = std::fmod(s.time * speed + position, 1.0f);
    if (s.roll < 0.0f) s.roll = s.roll + 1.0f;
    s.snow_seed = static_cast<uint32_t>(tv_roll_snow_seed(p.frame_number()));
    return s;
}

// The screen is 1.07 picture heights tall: 1 for the picture, 0.07 for the bar.
constexpr float screen_height = 1.07f;

// The frame's own bytes, copied before any row is written: a row of the
// picture is read by rows that roll past it, after its place in the frame may
// hold output.
struct RollFrame {
    TvRoll s;
    int32_t width, height;
    FrameBytes picture;
};

RollFrame roll_frame(const TvRoll& s, const HostFrame& frame)
{
    return {s, frame.width, frame.height, copy_frame_bytes(frame)};
}

// One thread's two picture rows as working floats, and the columns a row reads.
struct RollScratch {
    Image rows;
    std::vector<AxisSample> columns;
};

void roll_rows(const HostFrame& frame, const RollFrame& f)
{
    const TvRoll& s = f.s;
    const int32_t width = f.width;
    const float height = static_cast<float>(f.height);
    const float tear_phase = s.time * 31.0f;
    const float sway_phase = s.time * 6.0f;
    const auto make_scratch = [&] {
        return RollScratch{Image::uninitialised(width, 2), std::vector<AxisSample>(static_cast<size_t>(width))};
    };
    rows_to_frame_with(frame, make_scratch, [&](int32_t y, float* out, RollScratch& t) {
        const float fy = static_cast<float>(y);
        const float c = fy / height;
        const float d = std::fmod((c + s.roll) * screen_height, screen_height);
        const float to_bottom = std::fabs(d - 1.0f);
        const float e = to_bottom < d ? to_bottom : d;
        const float near = std::exp(e * e * -196.0f);
        const float tear = std::sin(fy * 0.05f + tear_phase);
        const float sway = std::sin(sway_phase + c * 21.0f);
        const float offset = ((tear * near) * 2.2f + sway * 0.35f) * s.wobble;
        const float envelope = near * 1.6f + 0.22f;
        const uint32_t snow_row = hash_row(y, s.snow_seed);
        // A position that is not a number (from a time that is not one) lands in the bar.
        if (d <= 1.0f) {
            // The picture, shifted sideways along its row; then the snow. The
            // two picture rows it lies between are the scratch image's rows.
            axis_samples_along(offset, width, width, t.columns.data());
            const AxisSample at = axis_sample(height * d, f.height);
            pixels_from_bytes(f.picture.row(at.i0), t.rows.row(0), width);
            if (at.i1 != at.i0) pixels_from_bytes(f.picture.row(at.i1), t.rows.row(1), width);
            sample_row(t.rows, t.columns.data(), width, AxisSample{0, at.i1 != at.i0 ? 1 : 0, at.f}, out);
            HWY_DYNAMIC_DISPATCH(SnowRow)(out, width, snow_row, s.snow, envelope);
        } else {
            // The bar between two pictures: dark grey with snow, as opaque as the pixel was.
            float* own = t.rows.row(0);
            pixels_from_bytes(f.picture.row(y), own, width);
            for (int32_t x = 0; x < width; ++x) {
                const float a = own[4 * x + 3];
                const float w = a * ((hash_in_row(snow_row, x) - 0.5f) * s.snow * envelope);
                for (int ch = 0; ch < 3; ++ch) out[4 * x + ch] = a * clamp01(w + 0.02f);
                out[4 * x + 3] = a;
            }
        }
    });
}

int32_t render_tv_roll(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read_tv_roll, roll_frame, roll_rows);
}

} // namespace

constinit const EffectDesc effect::tv_roll = describe(
    "tv_roll", "TV Roll", category_glitch,
    "The picture rolls through the screen like on a television without hold.",
    controls, Timing::Moving, render_tv_roll);

} // namespace brimbox
#endif // HWY_ONCE
