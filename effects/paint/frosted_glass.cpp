// Frosted Glass: The picture seen through frosted glass.
#include "effects/paint/paint.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc frosted_glass_params[2] = {
    {"amount", "Amount", 0, 80, 14, 1, unit_pixels},
    {"grain", "Grain", 1, 30, 3, 1, unit_pixels},
};

namespace {

struct FrostedGlass {};

FrostedGlass read_frosted_glass(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_frosted_glass(Image&, const FrostedGlass&) {}

} // namespace

int32_t render_frosted_glass(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, frosted_glass_params, read_frosted_glass, run_frosted_glass);
}

} // namespace brimbox
