// Star Filter: Rays from every bright point, like a star filter on the lens.
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc star_filter_params[5] = {
    {"amount", "Amount", 0, 100, 70, 1, unit_percent},
    {"length", "Length", 10, 800, 240, 5, unit_pixels},
    {"points", "Rays", 2, 8, 4, 2, unit_none},
    {"angle", "Angle", 0, 180, 45, 1, unit_degrees},
    {"threshold", "Threshold", 0, 95, 80, 1, unit_percent},
};

namespace {

struct StarFilter {};

StarFilter read_star_filter(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_star_filter(Image&, const StarFilter&) {}

} // namespace

int32_t render_star_filter(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, star_filter_params, read_star_filter, run_star_filter);
}

} // namespace brimbox
