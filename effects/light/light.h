// Lens light: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"

namespace brimbox {

extern const ParamDesc halation_params[3];
int32_t render_halation(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc anamorphic_streaks_params[4];
int32_t render_anamorphic_streaks(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc dream_diffusion_params[2];
int32_t render_dream_diffusion(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc star_filter_params[5];
int32_t render_star_filter(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc spotlight_params[6];
int32_t render_spotlight(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc light_sweep_params[6];
int32_t render_light_sweep(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc prism_params[2];
int32_t render_prism(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

} // namespace brimbox
