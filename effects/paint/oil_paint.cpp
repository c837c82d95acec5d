// Oil Paint: Flat strokes of colour with clear edges, as painted in oil.
#include "effects/paint/paint.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc oil_paint_params[2] = {
    {"radius", "Brush size", 2, 30, 7, 1, unit_pixels},
    {"vivid", "Vividness", 0, 100, 25, 1, unit_percent},
};

namespace {

struct OilPaint {};

OilPaint read_oil_paint(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_oil_paint(Image&, const OilPaint&) {}

} // namespace

int32_t render_oil_paint(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, oil_paint_params, read_oil_paint, run_oil_paint);
}

} // namespace brimbox
