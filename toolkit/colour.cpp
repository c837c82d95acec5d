/*
 * Converts hue, saturation and value to RGB through six 60-degree sectors.
 */
#include "toolkit/colour.h"

#include <cmath>

namespace brimbox {

Rgb hue_to_rgb(float h, float s, float v)
{
    // Floor wraps negative hues too: -30 gives k = -1, so h becomes 330.
    const float k = std::floor(h * 0.0027777778f);
    h = h - k * 360.0f;
    const float p = h * 0.016666668f;
    const float c = s * v;
    const float x = c * (1.0f - std::fabs(std::fmod(p, 2.0f) - 1.0f));
    Rgb rgb;
    switch (trunc_to_int(p)) {
    case 0: rgb = {c, x, 0.0f}; break;
    case 1: rgb = {x, c, 0.0f}; break;
    case 2: rgb = {0.0f, c, x}; break;
    case 3: rgb = {0.0f, x, c}; break;
    case 4: rgb = {x, 0.0f, c}; break;
    // Sector 5, and also 6, reached when a tiny negative hue rounds to 360.
    default: rgb = {c, 0.0f, x}; break;
    }
    const float m = v - c;
    return {rgb.r + m, rgb.g + m, rgb.b + m};
}

} // namespace brimbox
