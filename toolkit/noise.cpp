/*
 * Computes smoothly interpolated lattice noise and its weighted octave sums, for single positions,
 * for runs of nearby positions and for whole rows. Each form floors a coordinate to find its
 * lattice cell, hashes the cell's corners, then blends across and finally down. The forms differ
 * in what they keep between evaluations: nothing, one cell per octave, or two blended lattice rows
 * per octave. They follow the same order of float operations, since a different order could round
 * differently and break their agreement.
 */
#include "toolkit/noise.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/numeric.h"

namespace brimbox {

namespace {

// The smooth blend of a cell's four corner values at (tx, ty) inside it.
inline float blend_cell(float a, float b, float c, float d, float tx, float ty)
{
    // t² x (3 - 2t) is smoothstep's product with its factors swapped: the same bits.
    const float sx = smoothstep(tx);
    const float sy = smoothstep(ty);
    // Across first, then down. With tx = 0.25 the weight sx is 0.0625 x 2.5 = 0.15625, so corners
    // a = 0 and b = 1 give top = 0.15625.
    const float top = a + (b - a) * sx;
    const float bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

// The cell's far corners; ix + 1 wraps like the hash's own arithmetic.
inline int32_t next_cell(int32_t i) { return static_cast<int32_t>(static_cast<uint32_t>(i) + 1u); }

} // namespace

float value_noise(float x, float y, uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    // Flooring comes before the conversion so that negative positions land in the right cell: x =
    // -0.25 gives fx = -1 and x - fx = 0.75. Truncating x itself would give cell 0 and a negative
    // offset.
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
    // The known_ test matters for the very first call: ix_ and iy_ start at 0, so a position in
    // cell (0, 0) would otherwise match and be blended from corners not yet hashed.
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
    // Dividing by the weights used keeps the scale independent of the octave count: three octaves
    // add up to 0.5 + 0.25 + 0.125 = 0.875. With no octaves this would be 0 / 0, hence the minimum
    // of 1.
    return sum / total;
}

inline uint32_t octave_seed(uint32_t seed, int32_t i) { return seed + 17u * static_cast<uint32_t>(i); }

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
        // For y = 2.25 the first octave stores weight 0.15625 and the hashes of lattice rows 2 and
        // 3. The array is indexed without a check, so octaves must not exceed most_octaves.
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
        // Each octave has its own cache because its scaled coordinates cross cells at different
        // places. Octaves from the ninth on are computed afresh, with the same result.
        return i < cached_octaves ? octave_[i](ox, oy) : value_noise(ox, oy, octave_seed(seed_, i));
    });
}

NoiseRows NoiseRows::value(std::span<const float> columns, uint32_t seed) { return {columns, seed, 1, false}; }

NoiseRows NoiseRows::fractal(std::span<const float> columns, uint32_t seed, int32_t octaves)
{
    return {columns, seed, octaves, true};
}

NoiseRows::NoiseRows(std::span<const float> columns, uint32_t seed, int32_t octaves, bool fractal)
    : count_(columns.size()), fractal_(fractal), octave_(fractal ? columns.size() : 0, false)
{
    // At least one octave always exists, because row() reads octaves_[0] for plain noise and
    // divides by the summed weights for fractal noise.
    octaves_.resize(static_cast<size_t>(octaves > 1 ? octaves : 1));
    // Each octave's column coordinates, scaled from the one before as sum_octaves does.
    Buffer<float> x(count_, false);
    std::copy(columns.begin(), columns.end(), x.data());
    for (size_t i = 0; i < octaves_.size(); ++i) {
        Octave& o = octaves_[i];
        o.seed = octave_seed(seed, static_cast<int32_t>(i));
        o.cell = Buffer<int32_t>(count_, false);
        o.weight = Buffer<float>(count_, false);
        o.upper = Buffer<float>(count_, false);
        o.lower = Buffer<float>(count_, false);
        for (size_t c = 0; c < count_; ++c) {
            const float fx = std::floor(x[c]);
            const float tx = x[c] - fx;
            o.cell[c] = trunc_to_int(fx);
            o.weight[c] = smoothstep(tx);
            // Scaled only after this octave's cell and weight are stored, and in the working copy,
            // so the caller's columns stay unchanged.
            x[c] = x[c] * 2.02999997f;
        }
    }
}

// The blend across each position's cell along one lattice row: the `top` (or
// `bottom`) of blend_cell. Neighbouring positions mostly share a cell, whose
// two hashes are kept; a step into the next cell keeps its shared corner.
void NoiseRows::blend_along(const Octave& o, int32_t lattice_row, float* out) const
{
    const uint32_t row = hash_row(lattice_row, o.seed);
    int32_t cell = 0;
    float a = 0.0f, b = 0.0f;
    for (size_t c = 0; c < count_; ++c) {
        // The first position always hashes, as the initial cell = 0 is only a placeholder. Cells
        // 4, 4, 5, 9 take five hashes instead of eight: 4 and 5, none, 6, then 9 and 10.
        if (c == 0 || o.cell[c] != cell) {
            if (c > 0 && o.cell[c] == next_cell(cell)) {
                a = b;
            } else {
                a = hash_in_row(row, o.cell[c]);
            }
            cell = o.cell[c];
            b = hash_in_row(row, next_cell(cell));
        }
        out[c] = a + (b - a) * o.weight[c];
    }
}

void NoiseRows::octave_row(Octave& o, float y, float* out)
{
    const float fy = std::floor(y);
    const float ty = y - fy;
    const int32_t lattice_row = trunc_to_int(fy);
    if (!o.known || lattice_row != o.lattice_row) {
        // Stepping down one lattice row, say from 3 to 4, makes the old lower blend the new upper
        // one. The swap exchanges the buffers' pointers, and row 5 then overwrites the blend of
        // row 3. Any other move rebuilds both.
        if (o.known && lattice_row == next_cell(o.lattice_row)) {
            std::swap(o.upper, o.lower);
        } else {
            blend_along(o, lattice_row, o.upper.data());
        }
        blend_along(o, next_cell(lattice_row), o.lower.data());
        o.lattice_row = lattice_row;
        o.known = true;
    }
    const float sy = smoothstep(ty);
    const float* upper = o.upper.data();
    const float* lower = o.lower.data();
    for (size_t c = 0; c < count_; ++c) out[c] = upper[c] + (lower[c] - upper[c]) * sy;
}

void NoiseRows::row(float y, float* out)
{
    if (!fractal_) {
        octave_row(octaves_[0], y, out);
        return;
    }
    // sum_octaves, one octave at a time over the whole row.
    float* octave = octave_.data();
    float total = 0.0f;
    float amplitude = 0.5f;
    for (size_t i = 0; i < octaves_.size(); ++i) {
        octave_row(octaves_[i], y, octave);
        // The first octave ignores what out held before, so the caller need not clear it.
        for (size_t c = 0; c < count_; ++c) out[c] = (i == 0 ? 0.0f : out[c]) + octave[c] * amplitude;
        total = total + amplitude;
        amplitude = amplitude * 0.5f;
        y = y * 2.02999997f;
    }
    for (size_t c = 0; c < count_; ++c) out[c] = out[c] / total;
}

} // namespace brimbox
