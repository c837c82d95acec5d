// Hologram: A flickering projection in one colour, with lines that slip.
#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc hologram_params[4] = {
    {"amount", "Amount", 0, 100, 100, 1, unit_percent},
    {"hue", "Colour", 0, 360, 188, 1, unit_degrees},
    {"lines", "Lines", 0, 100, 60, 1, unit_percent},
    {"unrest", "Unrest", 0, 100, 45, 1, unit_percent},
};

namespace {

struct Hologram {};

Hologram read_hologram(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_hologram(Image&, const Hologram&) {}

} // namespace

int32_t render_hologram(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, hologram_params, read_hologram, run_hologram);
}

} // namespace brimbox
