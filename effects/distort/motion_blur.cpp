// Motion Blur.
#include <array>
#include <cmath>

#include "effects/distort/path_samples.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Length, Angle, ControlCount };

constexpr ParamDesc controls[] = {
    {"length", "Length", 0, 400, 40, 1, unit_pixels},
    {"angle", "Angle", -90, 90, 0, 1, unit_degrees},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t most_samples = motion_blur_most_samples;

struct MotionBlur {
    int32_t n; // samples per pixel
    // Offset of sample k from the pixel; the same for every pixel of the frame.
    std::array<float, most_samples> offset_x;
    std::array<float, most_samples> offset_y;
};

MotionBlur read_motion_blur(const ParamReader& p)
{
    const float length = p.pixels(Length);
    const float angle = p.angle(Angle);
    MotionBlur s{};
    s.n = motion_blur_samples(length);
    const float spacing_divisor = static_cast<float>(s.n > 1 ? s.n - 1 : 1);
    const float step_x = (std::cos(angle) * length) / spacing_divisor;
    const float step_y = (std::sin(angle) * length) / spacing_divisor;
    const float middle = static_cast<float>(s.n - 1) * 0.5f;
    for (int32_t k = 0; k < s.n; ++k) {
        const float o = static_cast<float>(k) - middle;
        s.offset_x[static_cast<size_t>(k)] = o * step_x;
        s.offset_y[static_cast<size_t>(k)] = o * step_y;
    }
    return s;
}

void run_motion_blur(Image& image, const MotionBlur& s)
{
    const Image source = image;
    const int32_t width = image.width;
    // The row's sums are built one sample index at a time, a pass over the row
    // each: every pixel still adds its samples in increasing order, but each
    // pass reads neighbouring source positions one after another, where a
    // pixel-by-pixel walk along a long slanted segment would touch a new source
    // row at nearly every sample.
    const auto make_sums = [width] { return scratch_line(static_cast<size_t>(width) * 4u); };
    parallel_for(image.height, make_sums, [&](int32_t py, FloatBuffer& sums) {
        const float fy = static_cast<float>(py);
        for (size_t i = 0; i < sums.size(); ++i) sums[i] = 0.0f;
        for (int32_t k = 0; k < s.n; ++k) {
            const float offset_x = s.offset_x[static_cast<size_t>(k)];
            const float y = s.offset_y[static_cast<size_t>(k)] + fy;
            for (int32_t px = 0; px < width; ++px)
                add_sample(&sums[4 * static_cast<size_t>(px)],
                           sample_bilinear(source, offset_x + static_cast<float>(px), y));
        }
        float* out = image.row(py);
        for (int32_t px = 0; px < width; ++px) store_mean(out + 4 * px, &sums[4 * static_cast<size_t>(px)], s.n);
    });
}

} // namespace

constinit const EffectDesc effect::motion_blur = describe(
    "motion_blur", "Motion Blur", category_distort,
    "Smeared in one direction, like something passing fast.",
    controls, Timing::Still, render_entry<controls, read_motion_blur, run_motion_blur>);

} // namespace brimbox
