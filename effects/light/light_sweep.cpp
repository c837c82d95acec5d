// Light Sweep: A shine that travels across the picture; made for titles and logos.
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc light_sweep_params[6] = {
    {"intensity", "Brightness", 0, 100, 60, 1, unit_percent},
    {"width", "Width", 2, 60, 14, 1, unit_percent},
    {"angle", "Angle", -90, 90, 20, 1, unit_degrees},
    {"seconds", "Duration", 0.2, 10, 2, 0.1, unit_seconds},
    {"pause", "Pause", 0, 10, 1, 0.1, unit_seconds},
    {"offset", "Position", 0, 100, 0, 1, unit_percent},
};

namespace {

struct LightSweep {};

LightSweep read_light_sweep(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_light_sweep(Image&, const LightSweep&) {}

} // namespace

int32_t render_light_sweep(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, light_sweep_params, read_light_sweep, run_light_sweep);
}

} // namespace brimbox
