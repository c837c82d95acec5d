#include "toolkit/noise.h"

#include <cmath>

#include "toolkit/numeric.h"

namespace brimbox {

float value_noise(float x, float y, uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int32_t ix = trunc_to_int(fx);
    const int32_t iy = trunc_to_int(fy);
    const float tx = x - fx;
    const float ty = y - fy;
    const float sx = tx * tx * (3.0f - 2.0f * tx);
    const float sy = ty * ty * (3.0f - 2.0f * ty);
    // ix + 1 wraps like the hash's own arithmetic.
    const int32_t ix1 = static_cast<int32_t>(static_cast<uint32_t>(ix) + 1u);
    const int32_t iy1 = static_cast<int32_t>(static_cast<uint32_t>(iy) + 1u);
    const float a = hash_unit(ix, iy, seed);
    const float b = hash_unit(ix1, iy, seed);
    const float c = hash_unit(ix, iy1, seed);
    const float d = hash_unit(ix1, iy1, seed);
    const float top = a + (b - a) * sx;
    const float bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

float fractal_noise(float x, float y, uint32_t seed, int32_t octaves)
{
    float sum = 0.0f;
    float total = 0.0f;
    float amplitude = 0.5f;
    for (int32_t i = 0; i < octaves; ++i) {
        sum = sum + value_noise(x, y, seed + 17u * static_cast<uint32_t>(i)) * amplitude;
        total = total + amplitude;
        amplitude = amplitude * 0.5f;
        x = x * 2.02999997f;
        y = y * 2.02999997f;
    }
    return sum / total;
}

} // namespace brimbox
