// NoiseRows: noise over a grid of positions, row by row.
//
// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace appears once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "toolkit/noise_rows.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/noise-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

// out[k] = hash_in_row(row, first + k) for k = 0..count-1, the column wrapping
// like next_cell: the hashes of a run of lattice columns along one lattice row.
void HashRun(uint32_t row, int32_t first, size_t count, float* out)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToUnsigned<decltype(df)> du;
    const size_t n = hn::Lanes(df);
    size_t k = 0;
    for (; k + n <= count; k += n) {
        const auto column = hn::Add(hn::Set(du, static_cast<uint32_t>(first) + static_cast<uint32_t>(k)),
                                    hn::Iota(du, 0u));
        hn::StoreU(hash_unit_lanes(df, hn::Mul(column, hn::Set(du, 0x9E3779B1u)), row), df, out + k);
    }
    for (; k < count; ++k)
        out[k] = hash_in_row(row, static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(k)));
}

// out[c] = upper[c] + (lower[c] - upper[c]) x weight: a row of one octave,
// blended down between its two lattice rows.
void BlendDown(const float* upper, const float* lower, float weight, size_t count, float* out)
{
    const hn::ScalableTag<float> df;
    const size_t n = hn::Lanes(df);
    const auto w = hn::Set(df, weight);
    size_t c = 0;
    for (; c + n <= count; c += n) {
        const auto u = hn::LoadU(df, upper + c);
        hn::StoreU(hn::Add(u, hn::Mul(hn::Sub(hn::LoadU(df, lower + c), u), w)), df, out + c);
    }
    for (; c < count; ++c) out[c] = upper[c] + (lower[c] - upper[c]) * weight;
}

// A row of fractal noise from its octaves' lattice rows: each octave blended
// down by its weight and added at its amplitude, in order, to a sum that
// starts at 0, which is then divided by the total.
void FractalRow(const float* const* uppers, const float* const* lowers, const float* weights,
                const float* amplitudes, size_t octaves, float total, size_t count, float* out)
{
    const hn::ScalableTag<float> df;
    const size_t n = hn::Lanes(df);
    size_t c = 0;
    for (; c + n <= count; c += n) {
        auto sum = hn::Zero(df);
        for (size_t i = 0; i < octaves; ++i) {
            const auto u = hn::LoadU(df, uppers[i] + c);
            const auto v = hn::Add(u, hn::Mul(hn::Sub(hn::LoadU(df, lowers[i] + c), u), hn::Set(df, weights[i])));
            sum = hn::Add(sum, hn::Mul(v, hn::Set(df, amplitudes[i])));
        }
        hn::StoreU(hn::Div(sum, hn::Set(df, total)), df, out + c);
    }
    for (; c < count; ++c) {
        float sum = 0.0f;
        for (size_t i = 0; i < octaves; ++i)
            sum = sum + (uppers[i][c] + (lowers[i][c] - uppers[i][c]) * weights[i]) * amplitudes[i];
        out[c] = sum / total;
    }
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/noise.h"
#include "toolkit/numeric.h"

namespace brimbox {

HWY_EXPORT(HashRun);
HWY_EXPORT(BlendDown);
HWY_EXPORT(FractalRow);

NoiseRows NoiseRows::value(std::span<const float> columns, uint32_t seed) { return {columns, seed, 1, false}; }

NoiseRows NoiseRows::fractal(std::span<const float> columns, uint32_t seed, int32_t octaves)
{
    return {columns, seed, octaves, true};
}

NoiseRows::NoiseRows(std::span<const float> columns, uint32_t seed, int32_t octaves, bool fractal)
    : count_(columns.size()), fractal_(fractal)
{
    octaves_.resize(static_cast<size_t>(octaves > 1 ? octaves : 1));
    uppers_.resize(octaves_.size());
    lowers_.resize(octaves_.size());
    weights_.resize(octaves_.size());
    amplitudes_.resize(octaves_.size());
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
        int32_t lowest = 0, highest = 0;
        for (size_t c = 0; c < count_; ++c) {
            const float fx = std::floor(x[c]);
            const float tx = x[c] - fx;
            o.cell[c] = trunc_to_int(fx);
            o.weight[c] = smoothstep(tx);
            x[c] = x[c] * 2.02999997f;
            lowest = c == 0 ? o.cell[c] : std::min(lowest, o.cell[c]);
            highest = c == 0 ? o.cell[c] : std::max(highest, o.cell[c]);
        }
        // Lattice columns lowest..highest and the one after, if not many more
        // than the positions.
        const int64_t span = int64_t{highest} - lowest + 2;
        if (count_ > 0 && span <= 2 * static_cast<int64_t>(count_) + 2) {
            o.dense = true;
            o.first_cell = lowest;
            o.from_first = Buffer<uint32_t>(count_, false);
            o.hashes = Buffer<float>(static_cast<size_t>(span), false);
            for (size_t c = 0; c < count_; ++c)
                o.from_first[c] = static_cast<uint32_t>(o.cell[c]) - static_cast<uint32_t>(lowest);
        }
    }
}

// The blend across each position's cell along one lattice row: the `top` (or
// `bottom`) of blend_cell. Neighbouring positions mostly share a cell, whose
// two hashes are kept; a step into the next cell keeps its shared corner.
void NoiseRows::blend_along(Octave& o, int32_t lattice_row, float* out) const
{
    const uint32_t row = hash_row(lattice_row, o.seed);
    if (o.dense) {
        const float* h = o.hashes.data();
        HWY_DYNAMIC_DISPATCH(HashRun)(row, o.first_cell, o.hashes.size(), o.hashes.data());
        for (size_t c = 0; c < count_; ++c) {
            const float a = h[o.from_first[c]];
            const float b = h[o.from_first[c] + 1u];
            out[c] = a + (b - a) * o.weight[c];
        }
        return;
    }
    int32_t cell = 0;
    float a = 0.0f, b = 0.0f;
    for (size_t c = 0; c < count_; ++c) {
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

float NoiseRows::lattice_rows(Octave& o, float y)
{
    const float fy = std::floor(y);
    const float ty = y - fy;
    const int32_t lattice_row = trunc_to_int(fy);
    if (!o.known || lattice_row != o.lattice_row) {
        if (o.known && lattice_row == next_cell(o.lattice_row)) {
            std::swap(o.upper, o.lower);
        } else {
            blend_along(o, lattice_row, o.upper.data());
        }
        blend_along(o, next_cell(lattice_row), o.lower.data());
        o.lattice_row = lattice_row;
        o.known = true;
    }
    return smoothstep(ty);
}

void NoiseRows::row(float y, float* out)
{
    if (!fractal_) {
        Octave& o = octaves_[0];
        const float weight = lattice_rows(o, y);
        HWY_DYNAMIC_DISPATCH(BlendDown)(o.upper.data(), o.lower.data(), weight, count_, out);
        return;
    }
    // sum_octaves, all octaves of a vector of columns at once.
    float total = 0.0f;
    float amplitude = 0.5f;
    for (size_t i = 0; i < octaves_.size(); ++i) {
        Octave& o = octaves_[i];
        weights_[i] = lattice_rows(o, y);
        uppers_[i] = o.upper.data();
        lowers_[i] = o.lower.data();
        amplitudes_[i] = amplitude;
        total = total + amplitude;
        amplitude = amplitude * 0.5f;
        y = y * 2.02999997f;
    }
    HWY_DYNAMIC_DISPATCH(FractalRow)(uppers_.data(), lowers_.data(), weights_.data(), amplitudes_.data(),
                                     octaves_.size(), total, count_, out);
}

} // namespace brimbox

#endif // HWY_ONCE
