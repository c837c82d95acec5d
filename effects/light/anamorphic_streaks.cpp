// Anamorphic Streaks: Long horizontal flares from bright lights, as anamorphic lenses draw them.
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc anamorphic_streaks_params[4] = {
    {"amount", "Amount", 0, 100, 70, 1, unit_percent},
    {"length", "Length", 20, 800, 220, 5, unit_pixels},
    {"threshold", "Threshold", 0, 95, 75, 1, unit_percent},
    {"hue", "Colour", 0, 360, 212, 1, unit_degrees},
};

namespace {

struct AnamorphicStreaks {};

AnamorphicStreaks read_anamorphic_streaks(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_anamorphic_streaks(Image&, const AnamorphicStreaks&) {}

} // namespace

int32_t render_anamorphic_streaks(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, anamorphic_streaks_params, read_anamorphic_streaks, run_anamorphic_streaks);
}

} // namespace brimbox
