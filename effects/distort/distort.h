// Bent and moving pictures: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"

namespace brimbox {

extern const ParamDesc heat_haze_params[4];
int32_t render_heat_haze(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc water_ripple_params[6];
int32_t render_water_ripple(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc spin_blur_params[3];
int32_t render_spin_blur(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc motion_blur_params[2];
int32_t render_motion_blur(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc pixel_stretch_params[3];
int32_t render_pixel_stretch(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc tile_repeat_params[4];
int32_t render_tile_repeat(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

} // namespace brimbox
