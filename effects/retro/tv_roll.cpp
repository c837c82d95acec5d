// TV Roll: The picture rolls through the screen like on a television without hold.
#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc tv_roll_params[4] = {
    {"speed", "Roll speed", -3, 3, 0.35, 0.05, unit_none},
    {"wobble", "Wobble", 0, 80, 12, 1, unit_pixels},
    {"snow", "Snow", 0, 100, 15, 1, unit_percent},
    {"position", "Position", 0, 100, 0, 1, unit_percent},
};

namespace {

struct TvRoll {};

TvRoll read_tv_roll(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_tv_roll(Image&, const TvRoll&) {}

} // namespace

int32_t render_tv_roll(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, tv_roll_params, read_tv_roll, run_tv_roll);
}

} // namespace brimbox
