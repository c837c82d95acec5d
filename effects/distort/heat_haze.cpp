// Heat Haze: The air shimmers, as over a hot road or a fire.
#include "effects/distort/distort.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc heat_haze_params[4] = {
    {"strength", "Strength", 0, 60, 14, 1, unit_pixels},
    {"size", "Size", 10, 400, 60, 5, unit_pixels},
    {"speed", "Speed", 0, 5, 1, 0.1, unit_none},
    {"rise", "From below", 0, 100, 60, 1, unit_percent},
};

namespace {

struct HeatHaze {};

HeatHaze read_heat_haze(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_heat_haze(Image&, const HeatHaze&) {}

} // namespace

int32_t render_heat_haze(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, heat_haze_params, read_heat_haze, run_heat_haze);
}

} // namespace brimbox
