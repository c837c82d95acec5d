// Water Ripple: Rings spread from a point, as on water.
#include "effects/distort/distort.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc water_ripple_params[6] = {
    {"x", "Centre X", 0, 100, 50, 1, unit_percent},
    {"y", "Centre Y", 0, 100, 50, 1, unit_percent},
    {"height", "Height", 0, 80, 14, 1, unit_pixels},
    {"length", "Ring spacing", 10, 600, 90, 5, unit_pixels},
    {"speed", "Speed", -5, 5, 1, 0.1, unit_none},
    {"calm", "Fades out", 0, 100, 50, 1, unit_percent},
};

namespace {

struct WaterRipple {};

WaterRipple read_water_ripple(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_water_ripple(Image&, const WaterRipple&) {}

} // namespace

int32_t render_water_ripple(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, water_ripple_params, read_water_ripple, run_water_ripple);
}

} // namespace brimbox
