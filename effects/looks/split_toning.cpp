// Split Toning: One colour into the shadows, another into the highlights.
#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc split_toning_params[4] = {
    {"shadow_hue", "Shadow hue", 0, 360, 215, 1, unit_degrees},
    {"highlight_hue", "Highlight hue", 0, 360, 38, 1, unit_degrees},
    {"strength", "Strength", 0, 100, 40, 1, unit_percent},
    {"balance", "Balance", -100, 100, 0, 1, unit_none},
};

namespace {

struct SplitToning {};

SplitToning read_split_toning(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_split_toning(Image&, const SplitToning&) {}

} // namespace

int32_t render_split_toning(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, split_toning_params, read_split_toning, run_split_toning);
}

} // namespace brimbox
