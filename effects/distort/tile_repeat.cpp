// Tile Repeat: The picture several times side by side, mirrored so that the copies meet.
#include "effects/distort/distort.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc tile_repeat_params[4] = {
    {"across", "Across", 1, 12, 3, 1, unit_none},
    {"down", "Down", 1, 12, 3, 1, unit_none},
    {"mirrored", "Mirrored", 0, 1, 1, 1, unit_none},
    {"gap", "Gap", 0, 40, 0, 1, unit_pixels},
};

namespace {

struct TileRepeat {};

TileRepeat read_tile_repeat(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_tile_repeat(Image&, const TileRepeat&) {}

} // namespace

int32_t render_tile_repeat(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, tile_repeat_params, read_tile_repeat, run_tile_repeat);
}

} // namespace brimbox
