// Technicolor: The dense, separated colours of old three-strip film.
#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc technicolor_params[2] = {
    {"amount", "Amount", 0, 100, 80, 1, unit_percent},
    {"punch", "Contrast", 0, 100, 35, 1, unit_percent},
};

namespace {

struct Technicolor {};

Technicolor read_technicolor(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_technicolor(Image&, const Technicolor&) {}

} // namespace

int32_t render_technicolor(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, technicolor_params, read_technicolor, run_technicolor);
}

} // namespace brimbox
