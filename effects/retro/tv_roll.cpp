// TV Roll.
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"

namespace brimbox {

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

void run_tv_roll(Image& image, const TvRoll& s)
{
    Image rolled = Image::uninitialised(image.width, image.height);
    const float height = static_cast<float>(image.height);
    const float tear_phase = s.time * 31.0f;
    const float sway_phase = s.time * 6.0f;
    const auto make_columns = [&] { return std::vector<AxisSample>(static_cast<size_t>(image.width)); };
    parallel_for(image.height, make_columns, [&](int32_t y, std::vector<AxisSample>& columns) {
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
        float* out = rolled.row(y);
        // A position that is not a number (from a time that is not one) lands in the bar.
        if (d <= 1.0f) {
            // The picture, shifted sideways along its row; then the snow.
            for (int32_t x = 0; x < image.width; ++x)
                columns[static_cast<size_t>(x)] = axis_sample(static_cast<float>(x) + offset, image.width);
            sample_row(image, columns.data(), image.width, axis_sample(height * d, image.height), out);
            for (int32_t x = 0; x < image.width; ++x) {
                float* p = out + 4 * x;
                const float a = p[3];
                const float w = a * ((hash_in_row(snow_row, x) - 0.5f) * s.snow * envelope);
                for (int ch = 0; ch < 3; ++ch) p[ch] = clamp01(w + p[ch]);
            }
            return;
        }
        // The bar between two pictures: dark grey with snow, as opaque as the pixel was.
        const float* own = image.row(y);
        for (int32_t x = 0; x < image.width; ++x) {
            const float a = own[4 * x + 3];
            const float w = a * ((hash_in_row(snow_row, x) - 0.5f) * s.snow * envelope);
            for (int ch = 0; ch < 3; ++ch) out[4 * x + ch] = a * clamp01(w + 0.02f);
            out[4 * x + 3] = a;
        }
    });
    image = std::move(rolled);
}

} // namespace

constinit const EffectDesc effect::tv_roll = describe(
    "tv_roll", "TV Roll", category_glitch,
    "The picture rolls through the screen like on a television without hold.",
    controls, Timing::Moving, render_entry<controls, read_tv_roll, run_tv_roll>);

} // namespace brimbox
