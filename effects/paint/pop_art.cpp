// Pop Art: The picture in panels, each in its own loud colours.
#include "effects/paint/paint.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc pop_art_params[3] = {
    {"hue", "Colours", 0, 360, 330, 1, unit_degrees},
    {"tiles", "Panels per side", 1, 3, 2, 1, unit_none},
    {"hardness", "Hard edges", 0, 100, 70, 1, unit_percent},
};

namespace {

struct PopArt {};

PopArt read_pop_art(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_pop_art(Image&, const PopArt&) {}

} // namespace

int32_t render_pop_art(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, pop_art_params, read_pop_art, run_pop_art);
}

} // namespace brimbox
