// Watercolor: Thin washes on grained paper, darker where they meet.
#include "effects/paint/paint.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc watercolor_params[3] = {
    {"radius", "Wash size", 2, 20, 5, 1, unit_pixels},
    {"outline", "Edges", 0, 100, 50, 1, unit_percent},
    {"paper", "Paper", 0, 100, 50, 1, unit_percent},
};

namespace {

struct Watercolor {};

Watercolor read_watercolor(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_watercolor(Image&, const Watercolor&) {}

} // namespace

int32_t render_watercolor(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, watercolor_params, read_watercolor, run_watercolor);
}

} // namespace brimbox
