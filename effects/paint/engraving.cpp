// Engraving: Tone as the thickness of lines, like the portrait on a banknote.
#include "effects/paint/paint.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc engraving_params[4] = {
    {"spacing", "Line spacing", 3, 40, 7, 1, unit_pixels},
    {"angle", "Angle", -90, 90, 35, 1, unit_degrees},
    {"depth", "Contrast", 0, 100, 60, 1, unit_percent},
    {"sepia", "Sepia", 0, 100, 40, 1, unit_percent},
};

namespace {

struct Engraving {};

Engraving read_engraving(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_engraving(Image&, const Engraving&) {}

} // namespace

int32_t render_engraving(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, engraving_params, read_engraving, run_engraving);
}

} // namespace brimbox
