// Pixel Sort: Runs of pixels sorted by brightness: the picture melts into streaks.
#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc pixel_sort_params[4] = {
    {"lower", "From brightness", 0, 100, 25, 1, unit_percent},
    {"upper", "To brightness", 0, 100, 85, 1, unit_percent},
    {"vertical", "Vertical", 0, 1, 0, 1, unit_none},
    {"reverse", "Reverse", 0, 1, 0, 1, unit_none},
};

namespace {

struct PixelSort {};

PixelSort read_pixel_sort(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_pixel_sort(Image&, const PixelSort&) {}

} // namespace

int32_t render_pixel_sort(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, pixel_sort_params, read_pixel_sort, run_pixel_sort);
}

} // namespace brimbox
