// Colour routines shared by every family.
#pragma once

#include <cstdint>

#include "toolkit/numeric.h"

namespace brimbox {

struct Rgb {
    float r, g, b;
};

// BT.709 luma, summed as (0.7152 g + 0.2126 r) + 0.0722 b.
inline float luma(float r, float g, float b) { return (0.7152f * g + 0.2126f * r) + 0.0722f * b; }

// Hue in degrees (any value; wrapped into one turn), saturation and value as
// factors. Divisions by 360 and 60 are multiplications by float reciprocals.
Rgb hue_to_rgb(float hue, float saturation, float value);

// The per-pixel pattern of the colour effects: pixels with alpha <= 0 (or NaN)
// are left alone; the others are unpremultiplied, changed by op(R, G, B) -> Rgb,
// clamped to 0..1 and premultiplied again. Alpha never changes.
template <class Op>
inline void tone_pixel(float* px, Op&& op)
{
    const float a = px[3];
    if (!(a > 0.0f)) return;
    const Rgb out = op(Rgb{px[0] / a, px[1] / a, px[2] / a});
    px[0] = clamp01(out.r) * a;
    px[1] = clamp01(out.g) * a;
    px[2] = clamp01(out.b) * a;
}

} // namespace brimbox
