// Film looks: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"
#include "toolkit/colour.h"

namespace brimbox {

extern const ParamDesc split_toning_params[4];
int32_t render_split_toning(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc technicolor_params[2];
int32_t render_technicolor(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc day_for_night_params[3];
int32_t render_day_for_night(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc film_print_params[3];
int32_t render_film_print(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);
// The print look on one straight (unpremultiplied) colour, in place; density,
// warmth and amount as working values (0..1 over the controls' ranges).
void film_print_tone(Rgb& colour, float density, float warmth, float amount);

} // namespace brimbox
