// Film looks: the tone of Film Print on one colour, reachable for tests.
#pragma once

#include <cstdint>

#include "toolkit/colour.h"

namespace brimbox {

// The print look on one straight (unpremultiplied) colour, in place; density,
// warmth and amount as working values (0..1 over the controls' ranges).
void film_print_tone(Rgb& colour, float density, float warmth, float amount);

} // namespace brimbox
