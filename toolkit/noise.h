// Deterministic randomness: every random-looking value in the pack is a hash
// of integer coordinates and a seed, so results never depend on threads.
#pragma once

#include <cstdint>

namespace brimbox {

// lowbias32, a 32-bit integer mixer.
inline uint32_t mix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// hash_unit in two steps, for rows of values that share y: the hash of the
// seed and y, then the value at x.
inline uint32_t hash_row(int32_t y, uint32_t seed)
{
    return mix32(mix32(seed) ^ (static_cast<uint32_t>(y) * 0x85EBCA6Bu));
}
inline float hash_unit_in_row(int32_t x, uint32_t row)
{
    const uint32_t h = mix32(row ^ (static_cast<uint32_t>(x) * 0x9E3779B1u));
    return static_cast<float>(h >> 8) * 0x1p-24f;
}

// A value in 0 .. 1 - 2^-24 from two coordinates and a seed (seed mixed first,
// then y, then x; all arithmetic wraps modulo 2^32).
inline float hash_unit(int32_t x, int32_t y, uint32_t seed) { return hash_unit_in_row(x, hash_row(y, seed)); }

// Smoothly interpolated lattice noise in 0..1. Lattice coordinates beyond the
// int32 range saturate; NaN coordinates give NaN.
float value_noise(float x, float y, uint32_t seed);

// Octaves of value noise (weights 0.5, 0.25, ...; coordinates x 2.03 per octave)
// divided by the total weight. octaves must be at least 1.
float fractal_noise(float x, float y, uint32_t seed, int32_t octaves);

// What fractal_noise takes from y alone, for a row of positions that share
// it (the vector kernels of noise-inl.h work out the rest per lane): per
// octave the smooth weight between the two lattice rows and their row hashes.
struct NoiseRow {
    static constexpr int32_t most_octaves = 8;
    struct Octave {
        float weight;          // the smooth step of y's place between the lattice rows
        uint32_t upper, lower; // hash_row of the two lattice rows
    };
    int32_t octaves; // 1..most_octaves
    float total;     // the octaves' summed weights
    Octave octave[most_octaves];
};
NoiseRow noise_row(float y, uint32_t seed, int32_t octaves);

// Value noise for a run of nearby positions, such as the pixels of one row:
// neighbouring positions mostly fall into the same lattice cell, so the cell's
// four corner hashes are kept and reused until the position leaves it. The
// values are exactly those of value_noise.
class ValueNoise {
public:
    explicit ValueNoise(uint32_t seed) : seed_(seed) {}
    float operator()(float x, float y);

private:
    uint32_t seed_;
    bool known_ = false;
    int32_t ix_ = 0, iy_ = 0;
    float a_ = 0.0f, b_ = 0.0f, c_ = 0.0f, d_ = 0.0f;
};

// fractal_noise for a run of nearby positions, one cached cell per octave;
// exactly the values of fractal_noise(x, y, seed, octaves).
class FractalNoise {
public:
    FractalNoise(uint32_t seed, int32_t octaves);
    float operator()(float x, float y);

private:
    static constexpr int32_t cached_octaves = 8;
    uint32_t seed_;
    int32_t octaves_;
    ValueNoise octave_[cached_octaves];
};

} // namespace brimbox
