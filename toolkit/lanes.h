// Four floats handled as one: a pixel's channels go through the same
// operations side by side, each lane exactly as it would alone (IEEE + - x /
// per lane; nothing fused), so the bytes are those of the scalar rule.
#pragma once

#include <cstring>

namespace brimbox {

typedef float Lanes __attribute__((vector_size(16)));

inline Lanes load_lanes(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// blend_bilinear's arithmetic on four channels at once: the corners p00, p10
// (along x) and p01, p11 (the next row), with the weights fx and fy.
inline Lanes blend_lanes(Lanes p00, Lanes p10, Lanes p01, Lanes p11, float fx, float fy)
{
    const Lanes top = p00 + (p10 - p00) * fx;
    const Lanes bottom = p01 + (p11 - p01) * fx;
    return top + (bottom - top) * fy;
}

} // namespace brimbox
