// Deterministic randomness: every random-looking value in the pack is a hash
// of integer coordinates and a seed, so results never depend on threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/image.h"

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

// The first two steps of hash_unit, which depend only on the row y and the
// seed: worked out once for a run of hashes along one row.
inline uint32_t hash_row(int32_t y, uint32_t seed)
{
    return mix32(mix32(seed) ^ (static_cast<uint32_t>(y) * 0x85EBCA6Bu));
}

// The last step of hash_unit, for column x of a row begun with hash_row.
inline float hash_in_row(uint32_t row, int32_t x)
{
    return static_cast<float>(mix32(row ^ (static_cast<uint32_t>(x) * 0x9E3779B1u)) >> 8) * 0x1p-24f;
}

// The next lattice cell; i + 1 wraps like the hash's own arithmetic.
inline int32_t next_cell(int32_t i) { return static_cast<int32_t>(static_cast<uint32_t>(i) + 1u); }

// The seed of octave i of fractal noise (the sum wraps modulo 2^32).
inline uint32_t octave_seed(uint32_t seed, int32_t i) { return seed + 17u * static_cast<uint32_t>(i); }

// A value in 0 .. 1 - 2^-24 from two coordinates and a seed (seed mixed first,
// then y, then x; all arithmetic wraps modulo 2^32).
inline float hash_unit(int32_t x, int32_t y, uint32_t seed) { return hash_in_row(hash_row(y, seed), x); }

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

// Value or fractal noise over a grid of positions, as an effect reads it for
// every pixel: one fixed coordinate per column and one coordinate per row.
// The values are exactly those of value_noise or fractal_noise at
// (columns[i], y). Between two lattice rows, the blend across a cell depends
// only on the column, so each octave works out that blend along the two
// lattice rows around y once and keeps it while the rows stay between them;
// a row of noise is then one blend per pixel and octave. One object per thread.
class NoiseRows {
public:
    static NoiseRows value(std::span<const float> columns, uint32_t seed);
    static NoiseRows fractal(std::span<const float> columns, uint32_t seed, int32_t octaves);

    // out[i] = the noise at (columns[i], y), for every column.
    void row(float y, float* out);

private:
    struct Octave {
        uint32_t seed;
        Buffer<int32_t> cell;  // lattice column of each position
        Buffer<float> weight;  // smooth weight across the cell
        // When the positions' lattice columns lie close together (as a row of
        // pixels does), a lattice row's hashes are worked out for the whole
        // run of columns from `first_cell` on, once each: `hashes` holds
        // them, and `from_first` each position's column counted from it.
        bool dense = false;
        int32_t first_cell = 0;
        Buffer<uint32_t> from_first;
        Buffer<float> hashes;
        Buffer<float> upper, lower; // blends along lattice rows `lattice_row` and the one below
        int32_t lattice_row = 0;
        bool known = false;
    };

    NoiseRows(std::span<const float> columns, uint32_t seed, int32_t octaves, bool fractal);
    void blend_along(Octave& o, int32_t lattice_row, float* out) const;
    // Makes o hold the blends along the two lattice rows around y, and gives
    // the smooth weight of the lower one.
    float lattice_rows(Octave& o, float y);

    size_t count_;
    bool fractal_;
    std::vector<Octave> octaves_;
    // Each octave's lattice rows and weights for the row being made.
    std::vector<const float*> uppers_, lowers_;
    std::vector<float> weights_, amplitudes_;
};

} // namespace brimbox
