// Spin Blur.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/distort/spin_blur.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include <hwy/cache_control.h>

#include "toolkit/sampling-inl.h"

#ifndef BRIMBOX_SPIN_BLUR_ONCE
#define BRIMBOX_SPIN_BLUR_ONCE

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/distort/path_samples.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Degrees, X, Y, ControlCount };

constexpr ParamDesc controls[] = {
    {"degrees", "Angle", 0, 90, 8, 0.5, unit_degrees},
    {"x", "Centre X", 0, 100, 50, 1, unit_percent},
    {"y", "Centre Y", 0, 100, 50, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t most_samples = spin_blur_most_samples;
// Turns for every sample count n = 1..48; those of n start at (n - 1) n / 2.
constexpr int32_t turn_count = most_samples * (most_samples + 1) / 2;

constexpr int32_t first_turn(int32_t n) { return (n - 1) * n / 2; }

struct SpinBlur {
    float arc;  // radians, the whole arc
    float x, y; // centre as fractions of the width and height
    // The turn of sample k of n depends only on k and n, so its sine and cosine
    // are worked out once per frame rather than per pixel.
    std::array<float, turn_count> sin_of;
    std::array<float, turn_count> cos_of;
};

SpinBlur read_spin_blur(const ParamReader& p)
{
    SpinBlur s{};
    s.arc = p.angle(Degrees);
    s.x = p.percent(X);
    s.y = p.percent(Y);
    for (int32_t n = 1; n <= most_samples; ++n) {
        for (int32_t k = 0; k < n; ++k) {
            // t runs evenly from -0.5 to 0.5, so the arc is centred on the pixel.
            const float t = n == 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(n - 1) - 0.5f;
            const float theta = t * s.arc;
            s.sin_of[static_cast<size_t>(first_turn(n) + k)] = std::sin(theta);
            s.cos_of[static_cast<size_t>(first_turn(n) + k)] = std::cos(theta);
        }
    }
    return s;
}

// What the rows of one frame read and write. The vector kernels read the
// picture through `pairs`, the scalar form through `source`.
struct SpinJob {
    const SpinBlur* s;
    float cx, cy;
    Image* out;
    const Image* source;
    // Pixel (x, y) beside pixel (x, y + 1), eight floats, in rows of width + 1:
    // one load gives the pixel and the one below it, the next eight floats the
    // pair to the right. The last column and the last row repeat, which is how
    // sample_bilinear holds the edge pixels.
    const float* pairs;
};

// The plain form: each pixel's samples in turn, through sample_bilinear.
void spin_blur_row_plain(const SpinJob& job, int32_t py)
{
    const SpinBlur& s = *job.s;
    const float dy = static_cast<float>(py) - job.cy;
    float* out = job.out->row(py);
    for (int32_t px = 0; px < job.out->width; ++px) {
        const float dx = static_cast<float>(px) - job.cx;
        const int32_t n = spin_blur_samples(std::sqrt(dx * dx + dy * dy), s.arc);
        const float* sines = s.sin_of.data() + first_turn(n);
        const float* cosines = s.cos_of.data() + first_turn(n);
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < n; ++k) {
            const float x = ((cosines[k] * dx) + job.cx) - (sines[k] * dy);
            const float y = ((sines[k] * dx) + job.cy) + (cosines[k] * dy);
            add_sample(sum, sample_bilinear(*job.source, x, y));
        }
        store_mean(out + 4 * px, sum, n);
    }
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_SPIN_BLUR_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

bool spin_blur_reads_pairs() { return has_vectors; }

// Pixels x0..x1-1 of one row of the blur, several neighbouring pixels at a
// time: first the positions of all their samples, one lane per pixel, then the
// samples themselves, two pixels side by side, sample k of every pixel before
// sample k + 1 of any.
void spin_blur_row(const SpinJob& job, int32_t py, int32_t x0, int32_t x1)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    (void)job, (void)py, (void)x0, (void)x1;
#else
    const SpinBlur& s = *job.s;
    const int32_t width = job.out->width;
    const int32_t height = job.out->height;
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    constexpr size_t most_lanes = HWY_MAX_BYTES / sizeof(float);

    // Per sample k and lane: where its pixel pair starts and its two weights.
    HWY_ALIGN int32_t offsets[most_samples * most_lanes];
    HWY_ALIGN float fxs[most_samples * most_lanes];
#if HWY_TARGET <= HWY_AVX2
    // The vertical weights of lanes a and a + 1 (a even) as blend_pair takes
    // them, four copies of each, from 4 x (k x lanes + a): spread out once per
    // position instead of once per sample.
    HWY_ALIGN float fy_pairs[most_samples * most_lanes * 4];
    const auto spread = [&](int32_t quarter) {
        return hn::IndicesFromVec(df, hn::Add(hn::ShiftRight<2>(hn::Iota(di, 0)), hn::Set(di, quarter * lanes / 4)));
    };
    const decltype(spread(0)) spreads[4] = {spread(0), spread(1), spread(2), spread(3)};
#else
    HWY_ALIGN float fys[most_samples * most_lanes];
#endif
    HWY_ALIGN int32_t counts[most_lanes];

    const float dy = static_cast<float>(py) - job.cy;
    const auto cx = hn::Set(df, job.cx);
    const auto cy = hn::Set(df, job.cy);
    const auto dy_lanes = hn::Set(df, dy);
    const auto dy_squared = hn::Set(df, dy * dy);
    const auto arc_length = hn::Set(df, std::fabs(s.arc));
    const auto one = hn::Set(df, 1.0f);
    const auto last_x = hn::Set(df, static_cast<float>(width - 1));
    const auto last_y = hn::Set(df, static_cast<float>(height - 1));
    const auto pair_row = hn::Set(di, width + 1);
    // Iota once: Highway builds it through memory.
    const auto lane_index = hn::Iota(di, 0);
    float* out = job.out->row(py);

    for (int32_t px0 = x0; px0 < x1; px0 += lanes) {
        const auto dx = hn::Sub(hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, px0))), cx);
        const auto distance = hn::Sqrt(hn::Add(hn::Mul(dx, dx), dy_squared));
        // spin_blur_samples: 1 - trunc((d x |arc|) x -0.7) within 1..48, NaN
        // giving 1 (Max returns its second operand for NaN).
        const auto t = hn::Mul(hn::Mul(distance, arc_length), hn::Set(df, -0.7f));
        const auto n = hn::Min(hn::Max(hn::Sub(one, hn::Trunc(t)), one), hn::Set(df, float{most_samples}));
        const auto n_lanes = hn::ConvertTo(di, n);
        hn::Store(n_lanes, di, counts);
        const int32_t fewest = *std::min_element(counts, counts + lanes);
        const int32_t most = *std::max_element(counts, counts + lanes);

        // Turn k of a lane's own count: shared when every lane has the same
        // count (nearly always), else looked up per lane; a lane past its own
        // count reads its last turn, and its samples are never added.
        const auto first = hn::ShiftRight<1>(hn::Mul(n_lanes, hn::Sub(n_lanes, hn::Set(di, 1))));
        const auto last_turn = hn::Sub(n_lanes, hn::Set(di, 1));
        for (int32_t k = 0; k < most; ++k) {
            hn::Vec<decltype(df)> x, y;
            if (fewest == most) {
                const float c = s.cos_of[static_cast<size_t>(first_turn(most) + k)];
                const float sn = s.sin_of[static_cast<size_t>(first_turn(most) + k)];
                x = hn::Sub(hn::Add(hn::Mul(hn::Set(df, c), dx), cx), hn::Set(df, sn * dy));
                y = hn::Add(hn::Add(hn::Mul(hn::Set(df, sn), dx), cy), hn::Set(df, c * dy));
            } else {
                hn::Vec<decltype(df)> c, sn;
                if (most - fewest <= 2) {
                    // A group across the edge of a ring holds two or three
                    // counts: each lane picks its own count's turn.
                    const auto turn_of = [&](int32_t count) {
                        return static_cast<size_t>(first_turn(count) + std::min(k, count - 1));
                    };
                    c = hn::Set(df, s.cos_of[turn_of(fewest)]);
                    sn = hn::Set(df, s.sin_of[turn_of(fewest)]);
                    for (int32_t m = fewest + 1; m <= most; ++m) {
                        const auto mine = hn::Eq(n, hn::Set(df, static_cast<float>(m)));
                        c = hn::IfThenElse(mine, hn::Set(df, s.cos_of[turn_of(m)]), c);
                        sn = hn::IfThenElse(mine, hn::Set(df, s.sin_of[turn_of(m)]), sn);
                    }
                } else {
                    const auto turn = hn::Add(first, hn::Min(hn::Set(di, k), last_turn));
                    c = hn::GatherIndex(df, s.cos_of.data(), turn);
                    sn = hn::GatherIndex(df, s.sin_of.data(), turn);
                }
                x = hn::Sub(hn::Add(hn::Mul(c, dx), cx), hn::Mul(sn, dy_lanes));
                y = hn::Add(hn::Add(hn::Mul(sn, dx), cy), hn::Mul(c, dy_lanes));
            }
            const auto ax = axis_samples(df, x, last_x);
            const auto ay = axis_samples(df, y, last_y);
            const auto pair = hn::Add(hn::Mul(ay.i, pair_row), ax.i);
            hn::Store(hn::ShiftLeft<3>(pair), di, offsets + k * lanes);
            hn::Store(ax.f, df, fxs + k * lanes);
#if HWY_TARGET <= HWY_AVX2
            float* fy = fy_pairs + 4 * k * lanes;
            for (int32_t q = 0; q < 4; ++q) hn::Store(hn::TableLookupLanes(ay.f, spreads[q]), df, fy + q * lanes);
#else
            hn::Store(ay.f, df, fys + k * lanes);
#endif
        }

        const int32_t group_end = std::min(lanes, x1 - px0);
#if HWY_TARGET <= HWY_AVX2
        const PairTag d8;
        const float* const pairs_of = job.pairs;
        const auto sample_pair = [&](int32_t k, int32_t a) {
            const int32_t* offset = offsets + k * lanes;
            const float* fx = fxs + k * lanes;
            // The pixels this pair reads a few samples on, asked for now: they
            // arrive in time from further out, which pays at large angles,
            // where samples lie far apart.
            const int32_t* ahead = k + 4 < most ? offset + 4 * lanes : offset;
            hwy::Prefetch(pairs_of + ahead[a]);
            hwy::Prefetch(pairs_of + ahead[a + 1] + 8);
            const float* pa = pairs_of + offset[a];
            const float* pb = pairs_of + offset[a + 1];
            return blend_pair(hn::LoadU(d8, pa), hn::LoadU(d8, pa + 8), fx[a], hn::LoadU(d8, pb),
                              hn::LoadU(d8, pb + 8), fx[a + 1], hn::Load(d8, fy_pairs + 4 * (k * lanes + a)));
        };
        // All the pairs' sums stay in registers while the samples k go by, so
        // that each k gives as many independent runs of work as there are
        // pairs (every loop over them has a constant count and unrolls).
        constexpr int32_t pairs = static_cast<int32_t>(hn::MaxLanes(df)) / 2;
        hn::Vec<PairTag> sums[pairs];
#pragma GCC unroll 8
        for (int32_t p = 0; p < pairs; ++p) sums[p] = hn::Zero(d8);
        for (int32_t k = 0; k < most; ++k) {
            if (k < fewest) {
#pragma GCC unroll 8
                for (int32_t p = 0; p < pairs; ++p) sums[p] = hn::Add(sums[p], sample_pair(k, 2 * p));
                continue;
            }
            // Past the fewest count: only the pixels still within their own take the sample.
#pragma GCC unroll 8
            for (int32_t p = 0; p < pairs; ++p) {
                const bool take_a = k < counts[2 * p], take_b = k < counts[2 * p + 1];
                if (!take_a && !take_b) continue;
                const auto after = hn::Add(sums[p], sample_pair(k, 2 * p));
                sums[p] = take_a && take_b ? after
                          : take_a         ? hn::IfThenElse(hn::FirstN(d8, 4), after, sums[p])
                                           : hn::IfThenElse(hn::FirstN(d8, 4), sums[p], after);
            }
        }
#pragma GCC unroll 8
        for (int32_t p = 0; p < pairs; ++p) {
            const int32_t a = 2 * p;
            if (a >= group_end) continue;
            const auto n_pair = hn::ConcatLowerLower(d8, hn::Set(d8, static_cast<float>(counts[a + 1])),
                                                     hn::Set(d8, static_cast<float>(counts[a])));
            const auto mean = hn::Div(sums[p], n_pair);
            if (a + 1 < group_end)
                hn::StoreU(mean, d8, out + 4 * (px0 + a));
            else
                hn::StoreU(hn::LowerHalf(mean), hn::Half<PairTag>(), out + 4 * (px0 + a));
        }
#else
        const hn::Full128<float> d4;
        for (int32_t a = 0; a < group_end; ++a) {
            auto sum = hn::Zero(d4);
            for (int32_t k = 0; k < counts[a]; ++k) {
                const size_t i = static_cast<size_t>(k * lanes + a);
                const float* p = job.pairs + offsets[i];
                const auto fx = hn::Set(d4, fxs[i]);
                const auto p00 = hn::LoadU(d4, p), p01 = hn::LoadU(d4, p + 4);
                const auto p10 = hn::LoadU(d4, p + 8), p11 = hn::LoadU(d4, p + 12);
                const auto top = hn::Add(p00, hn::Mul(hn::Sub(p10, p00), fx));
                const auto bottom = hn::Add(p01, hn::Mul(hn::Sub(p11, p01), fx));
                sum = hn::Add(sum, hn::Add(top, hn::Mul(hn::Sub(bottom, top), hn::Set(d4, fys[i]))));
            }
            hn::StoreU(hn::Div(sum, hn::Set(d4, static_cast<float>(counts[a]))), d4, out + 4 * (px0 + a));
        }
#endif
    }
#endif
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(spin_blur_reads_pairs);
HWY_EXPORT(spin_blur_row);

// The vector kernels address the pairs with 32-bit offsets and need sizes whose
// last index is exact as a float.
bool pairs_fit(const Image& image)
{
    constexpr int64_t exact_float = int64_t{1} << 24;
    return image.width <= exact_float && image.height <= exact_float &&
           (int64_t{image.width} + 1) * image.height * 8 <= INT32_MAX;
}

// The picture as pixel pairs, see SpinJob::pairs.
FloatBuffer pixel_pairs(const Image& image)
{
    const int32_t w = image.width;
    FloatBuffer pairs(static_cast<size_t>(w + 1) * static_cast<size_t>(image.height) * 8u, false);
    parallel_for(image.height, [&](int32_t y) {
        const float* row = image.row(y);
        const float* below = image.row(std::min(y + 1, image.height - 1));
        float* out = pairs.data() + static_cast<size_t>(y) * static_cast<size_t>(w + 1) * 8u;
        for (int32_t x = 0; x <= w; ++x) {
            const int32_t from = 4 * std::min(x, w - 1);
            for (int c = 0; c < 4; ++c) {
                out[8 * x + c] = row[from + c];
                out[8 * x + 4 + c] = below[from + c];
            }
        }
    });
    return pairs;
}

void run_spin_blur(Image& image, const SpinBlur& s)
{
    SpinJob job{&s, static_cast<float>(image.width) * s.x, static_cast<float>(image.height) * s.y, &image, nullptr,
                nullptr};
    if (HWY_DYNAMIC_DISPATCH(spin_blur_reads_pairs)() && pairs_fit(image)) {
        const FloatBuffer pairs = pixel_pairs(image);
        job.pairs = pairs.data();
        // Tile by tile: the samples of a tile's pixels stay close together, so the
        // pairs they read stay in cache while the tile runs, where whole rows
        // would draw every sample from memory. Tall tiles suit large angles,
        // where a pixel's arc is long and its neighbours' arcs overlap it.
        constexpr int32_t tile_w = 64, tile_h = 256;
        const int32_t across = (image.width + tile_w - 1) / tile_w;
        const int32_t down = (image.height + tile_h - 1) / tile_h;
        parallel_for(across * down, [&](int32_t tile) {
            const int32_t x0 = tile % across * tile_w, y0 = tile / across * tile_h;
            const int32_t x1 = std::min(x0 + tile_w, image.width), y1 = std::min(y0 + tile_h, image.height);
            for (int32_t py = y0; py < y1; ++py) HWY_DYNAMIC_DISPATCH(spin_blur_row)(job, py, x0, x1);
        });
        return;
    }
    const Image source = image;
    job.source = &source;
    parallel_for(image.height, [&](int32_t py) { spin_blur_row_plain(job, py); });
}

} // namespace

constinit const EffectDesc effect::spin_blur = describe(
    "spin_blur", "Spin Blur", category_distort,
    "Blurred around a point, like a turning wheel.",
    controls, Timing::Still, render_entry<controls, read_spin_blur, run_spin_blur>);

} // namespace brimbox
#endif // HWY_ONCE
