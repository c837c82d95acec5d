// Film looks: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"
#include "plugin/descriptors.h"
#include "toolkit/colour.h"

namespace brimbox {

extern const ParamDesc split_toning_params[4];
RenderEntry render_split_toning;

extern const ParamDesc technicolor_params[2];
RenderEntry render_technicolor;

extern const ParamDesc day_for_night_params[3];
RenderEntry render_day_for_night;

extern const ParamDesc film_print_params[3];
RenderEntry render_film_print;
// The print look on one straight (unpremultiplied) colour, in place; density,
// warmth and amount as working values (0..1 over the controls' ranges).
void film_print_tone(Rgb& colour, float density, float warmth, float amount);

} // namespace brimbox
