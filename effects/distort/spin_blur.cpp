// Spin Blur: Blurred around a point, like a turning wheel.
#include "effects/distort/distort.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc spin_blur_params[3] = {
    {"degrees", "Angle", 0, 90, 8, 0.5, unit_degrees},
    {"x", "Centre X", 0, 100, 50, 1, unit_percent},
    {"y", "Centre Y", 0, 100, 50, 1, unit_percent},
};

namespace {

struct SpinBlur {};

SpinBlur read_spin_blur(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_spin_blur(Image&, const SpinBlur&) {}

} // namespace

int32_t render_spin_blur(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, spin_blur_params, read_spin_blur, run_spin_blur);
}

} // namespace brimbox
