#include "toolkit/noise.h"

#include <cmath>

#include "toolkit/numeric.h"

namespace brimbox {

namespace {

// The smooth blend of a cell's four corner values at (tx, ty) inside it.
inline float blend_cell(float a, float b, float c, float d, float tx, float ty)
{
    // t² x (3 - 2t) is smoothstep's product with its factors swapped: the same bits.
    const float sx = smoothstep(tx);
    const float sy = smoothstep(ty);
    const float top = a + (b - a) * sx;
    const float bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

} // namespace

float value_noise(float x, float y, uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int32_t ix = trunc_to_int(fx);
    const int32_t iy = trunc_to_int(fy);
    return blend_cell(hash_unit(ix, iy, seed), hash_unit(next_cell(ix), iy, seed), hash_unit(ix, next_cell(iy), seed),
                      hash_unit(next_cell(ix), next_cell(iy), seed), x - fx, y - fy);
}

float ValueNoise::operator()(float x, float y)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int32_t ix = trunc_to_int(fx);
    const int32_t iy = trunc_to_int(fy);
    if (!known_ || ix != ix_ || iy != iy_) {
        a_ = hash_unit(ix, iy, seed_);
        b_ = hash_unit(next_cell(ix), iy, seed_);
        c_ = hash_unit(ix, next_cell(iy), seed_);
        d_ = hash_unit(next_cell(ix), next_cell(iy), seed_);
        ix_ = ix;
        iy_ = iy;
        known_ = true;
    }
    return blend_cell(a_, b_, c_, d_, x - fx, y - fy);
}

namespace {

// The octave loop shared by both forms; noise(i, x, y) gives octave i's value.
template <class OctaveNoise>
inline float sum_octaves(float x, float y, int32_t octaves, OctaveNoise&& noise)
{
    float sum = 0.0f;
    float total = 0.0f;
    float amplitude = 0.5f;
    for (int32_t i = 0; i < octaves; ++i) {
        sum = sum + noise(i, x, y) * amplitude;
        total = total + amplitude;
        amplitude = amplitude * 0.5f;
        x = x * 2.02999997f;
        y = y * 2.02999997f;
    }
    return sum / total;
}

} // namespace

NoiseRow noise_row(float y, uint32_t seed, int32_t octaves)
{
    NoiseRow row{};
    row.octaves = octaves;
    float total = 0.0f;
    float amplitude = 0.5f;
    for (int32_t i = 0; i < octaves; ++i) {
        const float fy = std::floor(y);
        const int32_t iy = trunc_to_int(fy);
        const uint32_t octave = octave_seed(seed, i);
        row.octave[i] = {smoothstep(y - fy), hash_row(iy, octave), hash_row(next_cell(iy), octave)};
        total = total + amplitude;
        amplitude = amplitude * 0.5f;
        y = y * 2.02999997f;
    }
    row.total = total;
    return row;
}

float fractal_noise(float x, float y, uint32_t seed, int32_t octaves)
{
    return sum_octaves(x, y, octaves,
                       [seed](int32_t i, float ox, float oy) { return value_noise(ox, oy, octave_seed(seed, i)); });
}

FractalNoise::FractalNoise(uint32_t seed, int32_t octaves)
    : seed_(seed), octaves_(octaves),
      octave_{ValueNoise(octave_seed(seed, 0)), ValueNoise(octave_seed(seed, 1)), ValueNoise(octave_seed(seed, 2)),
              ValueNoise(octave_seed(seed, 3)), ValueNoise(octave_seed(seed, 4)), ValueNoise(octave_seed(seed, 5)),
              ValueNoise(octave_seed(seed, 6)), ValueNoise(octave_seed(seed, 7))}
{
}

float FractalNoise::operator()(float x, float y)
{
    return sum_octaves(x, y, octaves_, [this](int32_t i, float ox, float oy) {
        return i < cached_octaves ? octave_[i](ox, oy) : value_noise(ox, oy, octave_seed(seed_, i));
    });
}

} // namespace brimbox
