// Day for Night: Turns daylight footage into a moonlit night; bright lights stay.
#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc day_for_night_params[3] = {
    {"amount", "Amount", 0, 100, 85, 1, unit_percent},
    {"moon", "Moonlight", 0, 100, 60, 1, unit_percent},
    {"lights", "Keep lights", 0, 100, 50, 1, unit_percent},
};

namespace {

struct DayForNight {};

DayForNight read_day_for_night(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_day_for_night(Image&, const DayForNight&) {}

} // namespace

int32_t render_day_for_night(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, day_for_night_params, read_day_for_night, run_day_for_night);
}

} // namespace brimbox
