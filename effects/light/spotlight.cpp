// Spotlight: Light on one place and darkness around it. Move it with keyframes.
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc spotlight_params[6] = {
    {"x", "Position X", 0, 100, 50, 1, unit_percent},
    {"y", "Position Y", 0, 100, 45, 1, unit_percent},
    {"radius", "Size", 3, 100, 28, 1, unit_percent},
    {"softness", "Softness", 0, 100, 45, 1, unit_percent},
    {"dim", "Darkness around", 0, 100, 75, 1, unit_percent},
    {"warmth", "Warmth", 0, 100, 20, 1, unit_percent},
};

namespace {

struct Spotlight {};

Spotlight read_spotlight(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_spotlight(Image&, const Spotlight&) {}

} // namespace

int32_t render_spotlight(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, spotlight_params, read_spotlight, run_spotlight);
}

} // namespace brimbox
