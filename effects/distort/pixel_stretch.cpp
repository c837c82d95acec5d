// Pixel Stretch: One line of the picture pulled out to the edge. Direction: 1 right, 2 left, 3 down, 4 up.
#include "effects/distort/distort.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc pixel_stretch_params[3] = {
    {"position", "From", 0, 100, 55, 1, unit_percent},
    {"direction", "Direction", 1, 4, 1, 1, unit_none},
    {"amount", "Amount", 0, 100, 100, 1, unit_percent},
};

namespace {

struct PixelStretch {};

PixelStretch read_pixel_stretch(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_pixel_stretch(Image&, const PixelStretch&) {}

} // namespace

int32_t render_pixel_stretch(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, pixel_stretch_params, read_pixel_stretch, run_pixel_stretch);
}

} // namespace brimbox
