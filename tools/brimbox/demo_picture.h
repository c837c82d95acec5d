// The demo's test picture, drawn in code so that the demo needs no input.
#pragma once

#include "pixels.h"

namespace brimbox_cli {

// A dusk street scene with something for every effect: point lights, a bright
// window and a neon sign for the glows; hard edges, checkerboards and a zone
// plate for the paintings and the damage; smooth sky and grey ramps; a hue ramp
// and saturated bars; two faces in different skin tones; and a transparent
// corner fading in. Laid out in fractions of the size, so any size works.
Frame demo_picture(int32_t width, int32_t height);

} // namespace brimbox_cli
