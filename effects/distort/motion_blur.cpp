// Motion Blur.
#include <algorithm>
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

// Each run of a tile's row goes from the path means straight to the frame's
// bytes. The columns the samples read are the same on every row, so they are
// found once.
void blur_rows(const HostFrame& frame, const SourceFrame<MotionBlur>& f)
{
    const MotionBlur& s = f.s;
    const PathColumns columns = path_columns(s.offset_x.data(), s.n, f.picture.width);
    parallel_tile_rows(frame.width, frame.height, [] { return NoScratch{}; },
                       [&](int32_t y0, int32_t rows, int32_t x0, int32_t x1, NoScratch&) {
                           float means[4 * tile_row_most * path_rows_most];
                           sample_path_means(f.picture, columns, s.offset_y.data(), y0, rows, x0, x1, means);
                           for (int32_t j = 0; j < rows; ++j)
                               pixels_to_bytes(means + 4 * static_cast<size_t>(j) * static_cast<size_t>(x1 - x0),
                                               frame_row(frame, y0 + j) + 4 * static_cast<size_t>(x0), x1 - x0);
                       });
}

} // namespace

constinit const EffectDesc effect::motion_blur = describe(
    "motion_blur", "Motion Blur", category_distort,
    "Smeared in one direction, like something passing fast.",
    controls, Timing::Still, picture_rows_entry<image_from_frame, controls, read_motion_blur, blur_rows>);

} // namespace brimbox
