// Blueprint: White lines on blue squared paper, like a technical drawing.
#include "effects/paint/paint.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc blueprint_params[3] = {
    {"strength", "Line strength", 0, 100, 60, 1, unit_percent},
    {"grid", "Grid", 0, 200, 60, 2, unit_pixels},
    {"hue", "Paper colour", 0, 360, 216, 1, unit_degrees},
};

namespace {

struct Blueprint {};

Blueprint read_blueprint(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_blueprint(Image&, const Blueprint&) {}

} // namespace

int32_t render_blueprint(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, blueprint_params, read_blueprint, run_blueprint);
}

} // namespace brimbox
