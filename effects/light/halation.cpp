// Halation: The red glow film shows around bright lights.
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc halation_params[3] = {
    {"amount", "Amount", 0, 100, 60, 1, unit_percent},
    {"radius", "Radius", 2, 120, 26, 1, unit_pixels},
    {"threshold", "Threshold", 0, 95, 68, 1, unit_percent},
};

namespace {

struct Halation {};

Halation read_halation(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_halation(Image&, const Halation&) {}

} // namespace

int32_t render_halation(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, halation_params, read_halation, run_halation);
}

} // namespace brimbox
