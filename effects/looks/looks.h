// Film looks: the curves they share, and the tone of Film Print on one colour
// (reachable for tests).
#pragma once

#include <cstdint>

#include "toolkit/colour.h"

namespace brimbox {

// Contrast S-curve through (0.5, 0.5): 2u² below the middle, mirrored above.
inline float s_curve(float u)
{
    if (u < 0.5f) return 2.0f * u * u;
    return 1.0f - 2.0f * (1.0f - u) * (1.0f - u);
}

// Smooth 0..1 step (3 - 2t)t², multiplied left to right: ((3 - 2t) x t) x t,
// which rounds differently from the toolkit's smoothstep.
inline float smooth_weight(float t) { return (3.0f - 2.0f * t) * t * t; }

// The print look on one straight (unpremultiplied) colour, in place; density,
// warmth and amount as working values (0..1 over the controls' ranges).
void film_print_tone(Rgb& colour, float density, float warmth, float amount);

} // namespace brimbox
