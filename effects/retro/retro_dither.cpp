// Retro Dither: Few colours and a dot pattern. Palettes: 1 black and white, 2 handheld green, 3 CGA, 4 sixteen colours, 5 amber.
#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc retro_dither_params[3] = {
    {"palette", "Palette", 1, 5, 2, 1, unit_none},
    {"dot", "Dot size", 1, 16, 4, 1, unit_pixels},
    {"spread", "Pattern", 0, 100, 60, 1, unit_percent},
};

namespace {

struct RetroDither {};

RetroDither read_retro_dither(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_retro_dither(Image&, const RetroDither&) {}

} // namespace

int32_t render_retro_dither(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, retro_dither_params, read_retro_dither, run_retro_dither);
}

} // namespace brimbox
