// Prism: Colours fan out into a rainbow towards the edges, as through a prism.
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc prism_params[2] = {
    {"strength", "Strength", 0, 80, 18, 1, unit_pixels},
    {"falloff", "Only at the edges", 0, 100, 60, 1, unit_percent},
};

namespace {

struct Prism {};

Prism read_prism(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_prism(Image&, const Prism&) {}

} // namespace

int32_t render_prism(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, prism_params, read_prism, run_prism);
}

} // namespace brimbox
