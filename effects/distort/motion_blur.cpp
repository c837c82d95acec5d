// Motion Blur: Smeared in one direction, like something passing fast.
#include "effects/distort/distort.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc motion_blur_params[2] = {
    {"length", "Length", 0, 400, 40, 1, unit_pixels},
    {"angle", "Angle", -90, 90, 0, 1, unit_degrees},
};

namespace {

struct MotionBlur {};

MotionBlur read_motion_blur(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_motion_blur(Image&, const MotionBlur&) {}

} // namespace

int32_t render_motion_blur(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, motion_blur_params, read_motion_blur, run_motion_blur);
}

} // namespace brimbox
