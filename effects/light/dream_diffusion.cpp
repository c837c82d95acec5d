// Dream Diffusion: A mist filter: lights bloom softly, blacks lift, skin turns gentle.
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc dream_diffusion_params[2] = {
    {"amount", "Amount", 0, 100, 55, 1, unit_percent},
    {"radius", "Softness", 4, 160, 40, 1, unit_pixels},
};

namespace {

struct DreamDiffusion {};

DreamDiffusion read_dream_diffusion(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_dream_diffusion(Image&, const DreamDiffusion&) {}

} // namespace

int32_t render_dream_diffusion(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, dream_diffusion_params, read_dream_diffusion, run_dream_diffusion);
}

} // namespace brimbox
