// Bent and moving pictures: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"
#include "plugin/descriptors.h"

namespace brimbox {

extern const ParamDesc heat_haze_params[4];
RenderEntry render_heat_haze;

extern const ParamDesc water_ripple_params[6];
RenderEntry render_water_ripple;

extern const ParamDesc spin_blur_params[3];
RenderEntry render_spin_blur;

extern const ParamDesc motion_blur_params[2];
RenderEntry render_motion_blur;

extern const ParamDesc pixel_stretch_params[3];
RenderEntry render_pixel_stretch;

extern const ParamDesc tile_repeat_params[4];
RenderEntry render_tile_repeat;

} // namespace brimbox
