// Lens light: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"
#include "plugin/descriptors.h"

namespace brimbox {

// Declares each effect's parameter table and render entry for the family table; the array bounds
// are written out so that std::size works there without the definitions, and each must equal the
// length of the array defined.
extern const ParamDesc halation_params[3];
RenderEntry render_halation;

extern const ParamDesc anamorphic_streaks_params[4];
RenderEntry render_anamorphic_streaks;

extern const ParamDesc dream_diffusion_params[2];
RenderEntry render_dream_diffusion;

extern const ParamDesc star_filter_params[5];
RenderEntry render_star_filter;

extern const ParamDesc spotlight_params[6];
RenderEntry render_spotlight;

extern const ParamDesc light_sweep_params[6];
RenderEntry render_light_sweep;

extern const ParamDesc prism_params[2];
RenderEntry render_prism;

} // namespace brimbox
