// Paintings and prints: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"
#include "plugin/descriptors.h"

namespace brimbox {

// Declares a parameter table and a render entry for each of seven effects, which the family's
// descriptor table pairs up. The bounds are part of the array types, so std::size works there
// without seeing the initialisers.
extern const ParamDesc oil_paint_params[2];
RenderEntry render_oil_paint;

extern const ParamDesc watercolor_params[3];
RenderEntry render_watercolor;

extern const ParamDesc crystallize_params[3];
RenderEntry render_crystallize;

extern const ParamDesc frosted_glass_params[2];
RenderEntry render_frosted_glass;

extern const ParamDesc blueprint_params[3];
RenderEntry render_blueprint;

extern const ParamDesc engraving_params[4];
RenderEntry render_engraving;

extern const ParamDesc pop_art_params[3];
RenderEntry render_pop_art;

} // namespace brimbox
