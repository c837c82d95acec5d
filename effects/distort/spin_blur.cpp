// Spin Blur.
#include <array>
#include <cmath>

#include "effects/distort/path_samples.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Degrees, X, Y, ControlCount };

constexpr ParamDesc controls[] = {
    {"degrees", "Angle", 0, 90, 8, 0.5, unit_degrees},
    {"x", "Centre X", 0, 100, 50, 1, unit_percent},
    {"y", "Centre Y", 0, 100, 50, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t most_samples = spin_blur_most_samples;
// Turns for every sample count n = 1..48; those of n start at (n - 1) n / 2.
constexpr int32_t turn_count = most_samples * (most_samples + 1) / 2;

constexpr int32_t first_turn(int32_t n) { return (n - 1) * n / 2; }

struct SpinBlur {
    float arc;  // radians, the whole arc
    float x, y; // centre as fractions of the width and height
    // The turn of sample k of n depends only on k and n, so its sine and cosine
    // are worked out once per frame rather than per pixel.
    std::array<float, turn_count> sin_of;
    std::array<float, turn_count> cos_of;
};

SpinBlur read_spin_blur(const ParamReader& p)
{
    SpinBlur s{};
    s.arc = p.angle(Degrees);
    s.x = p.percent(X);
    s.y = p.percent(Y);
    for (int32_t n = 1; n <= most_samples; ++n) {
        for (int32_t k = 0; k < n; ++k) {
            // t runs evenly from -0.5 to 0.5, so the arc is centred on the pixel.
            const float t = n == 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(n - 1) - 0.5f;
            const float theta = t * s.arc;
            s.sin_of[static_cast<size_t>(first_turn(n) + k)] = std::sin(theta);
            s.cos_of[static_cast<size_t>(first_turn(n) + k)] = std::cos(theta);
        }
    }
    return s;
}

void run_spin_blur(Image& image, const SpinBlur& s)
{
    const Image source = image;
    const float cx = static_cast<float>(image.width) * s.x;
    const float cy = static_cast<float>(image.height) * s.y;
    // Pixel by pixel: a pixel's arc lies close to its neighbour's, so the source
    // stays in cache without the row-wise passes of the motion blur.
    parallel_for(image.height, [&](int32_t py) {
        const float dy = static_cast<float>(py) - cy;
        float* out = image.row(py);
        for (int32_t px = 0; px < image.width; ++px) {
            const float dx = static_cast<float>(px) - cx;
            const int32_t n = spin_blur_samples(std::sqrt(dx * dx + dy * dy), s.arc);
            const float* sines = s.sin_of.data() + first_turn(n);
            const float* cosines = s.cos_of.data() + first_turn(n);
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t k = 0; k < n; ++k) {
                const float x = ((cosines[k] * dx) + cx) - (sines[k] * dy);
                const float y = ((sines[k] * dx) + cy) + (cosines[k] * dy);
                add_sample(sum, sample_bilinear(source, x, y));
            }
            store_mean(out + 4 * px, sum, n);
        }
    });
}

} // namespace

constinit const EffectDesc effect::spin_blur = describe(
    "spin_blur", "Spin Blur", category_distort,
    "Blurred around a point, like a turning wheel.",
    controls, Timing::Still, render_entry<controls, read_spin_blur, run_spin_blur>);

} // namespace brimbox
