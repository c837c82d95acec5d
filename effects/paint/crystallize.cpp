// Crystallize: The picture in facets, like stained glass.
#include "effects/paint/paint.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc crystallize_params[3] = {
    {"cell", "Facet size", 8, 240, 42, 1, unit_pixels},
    {"lead", "Lines between", 0, 100, 35, 1, unit_percent},
    {"seed", "Pattern", 1, 50, 1, 1, unit_none},
};

namespace {

struct Crystallize {};

Crystallize read_crystallize(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_crystallize(Image&, const Crystallize&) {}

} // namespace

int32_t render_crystallize(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, crystallize_params, read_crystallize, run_crystallize);
}

} // namespace brimbox
