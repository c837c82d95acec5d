// Spin Blur.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/distort/spin_blur.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include <hwy/cache_control.h>

#include "plugin/pixel_pairs-inl.h"

#ifndef BRIMBOX_SPIN_BLUR_ONCE
#define BRIMBOX_SPIN_BLUR_ONCE

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "effects/distort/path_samples.h"
#include "plugin/descriptors.h"
#include "plugin/pixel_pairs.h"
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

// What the vector kernels read: the frame's pixel pairs (one 16-byte load
// holds the four pixels of a sample), rather than working floats: a quarter
// of the memory, so the pairs a tile reads stay in cache. Floats converted
// once per frame, each channel a plane, with a sample's corners picked out of
// eight neighbouring floats by a lane-crossing permute, were slower even with
// every read in the first-level cache (178 against 168 ms on one thread,
// 1080p): twelve such permutes per eight samples cost more than the
// conversions they save on cores where each takes two micro-ops, as on Zen 3.
// Nor did loading the corners of neighbouring lanes straight from a copy of
// the frame's rows pay, where they read neighbouring columns (most samples at
// small angles): it saves the shuffles and loads, but its test for
// neighbouring columns cost more (210 against 172 ms). No one part of the
// loop bounds it: without any of its byte conversions (a timing build with
// other bytes), it ran only about 5 % faster.
struct SpinJob {
    const SpinBlur* s;
    float cx, cy;
    int32_t width, height;
    const uint8_t* pairs;
    const OpaqueBlocks* opaque;
};

// How far from its pixel any sample of pixels x0..x1 of row py may lie. A
// sample lies on its pixel's circle around the centre, no further from the
// pixel than the arc between them, r x |arc| / 2, nor than the circle is wide;
// the margin covers the rounding of its position. Infinite where an angle or
// centre that is not finite makes positions that are not numbers, which are
// held at the edges.
double sample_reach(const SpinJob& job, int32_t py, int32_t x0, int32_t x1)
{
    const double cx = job.cx, cy = job.cy, dy = py - cy;
    const auto distance = [&](int32_t px) { return std::sqrt((px - cx) * (px - cx) + dy * dy); };
    // The distance is convex along the row: greatest at an end.
    const double r = std::max(distance(x0), distance(x1));
    const double arc = std::fabs(job.s->arc);
    const double reach =
        r * std::min(arc * 0.5 * (1.0 + 0x1p-20), 2.0) + 0x1p-18 * (r + std::fabs(cx) + std::fabs(cy)) + 1.0;
    return std::isfinite(arc) && std::isfinite(reach) ? reach : HUGE_VAL;
}

// Whether every pixel that samples within `reach` of pixels x0..x1 of row py
// read is opaque, judged from the box around those pixels: following every
// sample cost more. A box larger than the samples' own only costs speed.
inline bool samples_read_opaque(const SpinJob& job, double reach, int32_t py, int32_t x0, int32_t x1)
{
    const int32_t last_x = job.width - 1, last_y = job.height - 1;
    // The first pixel a position in the frame reads (and the one after it).
    const auto first = [](double v, int32_t last) {
        return static_cast<int32_t>(std::clamp(std::floor(v), 0.0, static_cast<double>(last)));
    };
    return job.opaque->opaque(first(x0 - reach, last_x), first(py - reach, last_y),
                              std::min(first(x1 + reach, last_x) + 1, last_x),
                              std::min(first(py + reach, last_y) + 1, last_y));
}

// The plain form: each pixel's samples in turn, through sample_bilinear.
void spin_blur_row_plain(const SpinBlur& s, float cx, float cy, const Image& source, Image& image, int32_t py)
{
    const float dy = static_cast<float>(py) - cy;
    float* out = image.row(py);
    for (int32_t px = 0; px < image.width; ++px) {
        const float dx = static_cast<float>(px) - cx;
        const int32_t n = spin_blur_samples(std::sqrt(dx * dx + dy * dy), s.arc);
        const float* sines = s.sin_of.data() + first_turn(n);
        const float* cosines = s.cos_of.data() + first_turn(n);
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < n; ++k) {
            const float x = ((cosines[k] * dx) + cx) - (sines[k] * dy);
            const float y = ((sines[k] * dx) + cy) + (cosines[k] * dy);
            add_sample(sum, sample_bilinear(source, x, y));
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

#if HWY_TARGET <= HWY_AVX3
// The samples of a group of pixels side by side, their four channels each,
// in vectors of d: sample(k, a) gives sample k of the vector's pixels from
// lane a on. All the vectors' sums stay in registers while the samples k go
// by, so that each k gives as many independent runs of work as there are
// vectors (every loop over them has a constant count and unrolls). Past the
// fewest count only the pixels still within their own take a sample. The
// means of the first `pixels` pixels go to out.
template <int32_t lanes, class D, class Sample>
HWY_INLINE void sum_samples(D d, const int32_t* counts, int32_t fewest, int32_t most, int32_t pixels, float* out,
                            const Sample& sample)
{
    const hn::RebindToSigned<D> d_ints;
    constexpr int32_t per_vector = static_cast<int32_t>(hn::MaxLanes(D())) / 4;
    constexpr int32_t vectors = lanes / per_vector;
    // Each pixel's count over its four channels.
    HWY_ALIGN int32_t spread_counts[4 * lanes];
    for (int32_t i = 0; i < 4 * lanes; ++i) spread_counts[i] = counts[i / 4];
    hn::Vec<D> sums[vectors];
    hn::Vec<decltype(d_ints)> vector_counts[vectors];
#pragma GCC unroll 8
    for (int32_t v = 0; v < vectors; ++v) {
        sums[v] = hn::Zero(d);
        vector_counts[v] = hn::Load(d_ints, spread_counts + 4 * per_vector * v);
    }
    for (int32_t k = 0; k < most; ++k) {
        if (k < fewest) {
#pragma GCC unroll 8
            for (int32_t v = 0; v < vectors; ++v) sums[v] = hn::Add(sums[v], sample(k, per_vector * v));
            continue;
        }
#pragma GCC unroll 8
        for (int32_t v = 0; v < vectors; ++v) {
            const auto take = hn::RebindMask(d, hn::Lt(hn::Set(d_ints, k), vector_counts[v]));
            if (hn::AllFalse(d, take)) continue;
            sums[v] = hn::IfThenElse(take, hn::Add(sums[v], sample(k, per_vector * v)), sums[v]);
        }
    }
#pragma GCC unroll 8
    for (int32_t v = 0; v < vectors; ++v) {
        const int32_t a = per_vector * v;
        if (a < pixels) StorePixels(d, hn::Div(sums[v], hn::ConvertTo(d, vector_counts[v])), pixels - a, out + 4 * a);
    }
}
#endif

// Pixels x0..x1-1 of one row of the blur, as working floats to out (pixel x0
// first), several neighbouring pixels at a time: first the positions of all
// their samples, one lane per pixel, then the samples themselves, sample k of
// every pixel before sample k + 1 of any: one pixel to a lane (with AVX-512,
// four pixels side by side in a vector).
void spin_blur_row(const SpinJob& job, int32_t py, int32_t x0, int32_t x1, float* out)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    (void)job, (void)py, (void)x0, (void)x1, (void)out;
#else
    const SpinBlur& s = *job.s;
    const int32_t width = job.width;
    const int32_t height = job.height;
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    constexpr size_t most_lanes = HWY_MAX_BYTES / sizeof(float);

    // Per sample k and lane: the index of its pixel pair and its two weights.
    // The rows of pairs run on past the last sample with copies of it, so that
    // reading a few samples ahead needs no test for the end.
    constexpr int32_t rows_ahead = 4;
    HWY_ALIGN int32_t pair_at[(most_samples + rows_ahead) * most_lanes];
    HWY_ALIGN float fxs[most_samples * most_lanes];
    HWY_ALIGN float fys[most_samples * most_lanes];
#if HWY_TARGET <= HWY_AVX3
    // Lookups that spread the weights of lanes a and a + 1 (a even) over
    // eight lanes each, and those of lanes a to a + 3 (a a multiple of 4) over
    // four each, as the four-sample blend takes them. Spread where they are
    // used: storing every spread copy cost more than the lookups.
    const auto spread = [&](int32_t shift, int32_t first) {
        return hn::IndicesFromVec(df, hn::Add(hn::ShiftRightSame(hn::Iota(di, 0), shift), hn::Set(di, first)));
    };
    using Spread = decltype(spread(0, 0));
    Spread pair_spreads[most_lanes / 2], quad_spreads[most_lanes / 4];
    for (int32_t a = 0; a < lanes; a += 2) pair_spreads[a / 2] = spread(3, a);
    for (int32_t a = 0; a < lanes; a += 4) quad_spreads[a / 4] = spread(2, a);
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
#if HWY_TARGET > HWY_AVX3
    // The farthest any sample of the run's pixels lies from its own pixel.
    const double reach = sample_reach(job, py, x0, x1 - 1);
#endif
    const auto pair_of = [pairs = job.pairs](int32_t index) { return pair_bytes(pairs, index); };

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
            hn::Vec<decltype(df)> c, sn;
            if (fewest == most) {
                c = hn::Set(df, s.cos_of[static_cast<size_t>(first_turn(most) + k)]);
                sn = hn::Set(df, s.sin_of[static_cast<size_t>(first_turn(most) + k)]);
            } else if (most - fewest <= 2) {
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
            // The products with dy on vectors too: the same bits, and the
            // turns broadcast straight from the tables.
            const auto x = hn::Sub(hn::Add(hn::Mul(c, dx), cx), hn::Mul(sn, dy_lanes));
            const auto y = hn::Add(hn::Add(hn::Mul(sn, dx), cy), hn::Mul(c, dy_lanes));
            const auto ax = pair_axis_samples(df, x, last_x);
            const auto ay = pair_axis_samples(df, y, last_y);
            const auto pair = hn::Add(hn::Mul(ay.i, pair_row), ax.i);
            hn::Store(pair, di, pair_at + k * lanes);
            hn::Store(ax.f, df, fxs + k * lanes);
            hn::Store(ay.f, df, fys + k * lanes);
        }

        for (int32_t k = most; k < most + rows_ahead; ++k)
            hn::Store(hn::Load(di, pair_at + (most - 1) * lanes), di, pair_at + k * lanes);

        const int32_t group_end = std::min(lanes, x1 - px0);
        // The pair lane a reads a few samples on, asked for now: it arrives
        // in time from further out, which pays at large angles, where samples
        // lie far apart (the pixel beside it reads close by). Always inlined:
        // a call that only prefetches counts as free of effects, and goes.
        const auto prefetch_ahead = [&](int32_t k, int32_t a) __attribute__((always_inline)) {
            hwy::Prefetch(pair_of(pair_at[(k + rows_ahead) * lanes + a]));
        };
#if HWY_TARGET <= HWY_AVX3
        // Four samples at a time, one pixel's four channels in each quarter
        // of a 512-bit vector.
        const hn::Full512<float> d16;
        const hn::Full512<int32_t> d_ints;
        const hn::Full128<uint8_t> d_bytes;
        const hn::Full128<uint64_t> d_halves;
        const auto byte_scale = hn::Set(d16, channel_per_byte);
        // Sixteen bytes as working floats (channel_from_byte).
        const auto floats_of = [&](hn::Vec<decltype(d_halves)> bytes) {
            return hn::Mul(hn::ConvertTo(d16, hn::PromoteTo(d_ints, hn::BitCast(d_bytes, bytes))), byte_scale);
        };
        // Samples k of lanes a and a + 1 blended across: [top | bottom] of
        // each, lane a's first.
        const auto across_pair = [&](int32_t k, int32_t a, hn::Vec<decltype(df)> fx) {
            const int32_t* at = pair_at + k * lanes;
            prefetch_ahead(k, a);
            const auto pa = hn::BitCast(d_halves, hn::LoadU(d_bytes, pair_of(at[a])));
            const auto pb = hn::BitCast(d_halves, hn::LoadU(d_bytes, pair_of(at[a + 1])));
            const auto near = floats_of(hn::InterleaveLower(d_halves, pa, pb));
            const auto far = floats_of(hn::InterleaveUpper(d_halves, pa, pb));
            return hn::Add(near, hn::Mul(hn::Sub(far, near), hn::TableLookupLanes(fx, pair_spreads[a / 2])));
        };
        const auto sample_quad = [&](int32_t k, int32_t a) {
            const auto fx = hn::Load(df, fxs + k * lanes);
            const auto first = across_pair(k, a, fx), second = across_pair(k, a + 2, fx);
            const hn::Vec<decltype(d16)> top{_mm512_shuffle_f32x4(first.raw, second.raw, _MM_SHUFFLE(2, 0, 2, 0))};
            const hn::Vec<decltype(d16)> bottom{_mm512_shuffle_f32x4(first.raw, second.raw, _MM_SHUFFLE(3, 1, 3, 1))};
            const auto fy = hn::TableLookupLanes(hn::Load(df, fys + k * lanes), quad_spreads[a / 4]);
            return hn::Add(top, hn::Mul(hn::Sub(bottom, top), fy));
        };
        sum_samples<static_cast<int32_t>(hn::MaxLanes(df))>(d16, counts, fewest, most, group_end,
                                                             out + 4 * (px0 - x0), sample_quad);
#else
        // One pixel to a lane, its channels in four vectors. Where every
        // pixel the samples read is opaque, every sample's alpha is exactly
        // 1, and so is their mean: only the colours are summed.
        const bool opaque = samples_read_opaque(job, reach, py, px0, px0 + lanes - 1);
        hn::Vec<decltype(df)> sums[4];
        const auto sum_samples_of = [&](auto summed) {
            constexpr int channels = decltype(summed)::value;
            hn::Vec<decltype(df)> sample[4];
            for (auto& sum : sums) sum = hn::Zero(df);
            // Each sample's pixels are read while the one before is blended.
            auto corners = lane_corners(job.pairs, pair_at);
            for (int32_t k = 0; k < most; ++k) {
                for (int32_t a = 0; a < lanes; a += 2) prefetch_ahead(k, a);
                const auto next = lane_corners(job.pairs, pair_at + (k + 1) * lanes);
                blend_corners<channels>(corners, hn::Load(df, fxs + k * lanes), hn::Load(df, fys + k * lanes),
                                        sample);
                corners = next;
                if (k < fewest) {
                    for (int32_t c = 0; c < channels; ++c) sums[c] = hn::Add(sums[c], sample[c]);
                    continue;
                }
                // Past the fewest count only the lanes still within their own add.
                const auto take = hn::RebindMask(df, hn::Lt(hn::Set(di, k), n_lanes));
                for (int32_t c = 0; c < channels; ++c)
                    sums[c] = hn::IfThenElse(take, hn::Add(sums[c], sample[c]), sums[c]);
            }
            for (int32_t c = 0; c < channels; ++c) sums[c] = hn::Div(sums[c], n);
        };
        if (opaque) {
            sum_samples_of(std::integral_constant<int, 3>());
            sums[3] = one;
        } else {
            sum_samples_of(std::integral_constant<int, 4>());
        }
        StoreChannelPixels(sums, group_end, out + 4 * (px0 - x0));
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

// The plain form on the working image, for targets without vectors.
void run_spin_blur(Image& image, const SpinBlur& s)
{
    const float cx = static_cast<float>(image.width) * s.x, cy = static_cast<float>(image.height) * s.y;
    const Image source = image;
    parallel_for(image.height, [&](int32_t py) { spin_blur_row_plain(s, cx, cy, source, image, py); });
}

// What the kernels read of the frame, made before any pixel of it is written.
struct SpinFrame {
    const SpinBlur* s;
    PixelPairs pairs;
    OpaqueBlocks opaque;
};

SpinFrame spin_frame(const SpinBlur& s, const HostFrame& frame) { return {&s, pixel_pairs(frame), opaque_blocks(frame)}; }

// Tile by tile: the samples of a tile's pixels stay close together, so the
// pairs they read stay in cache while the tile runs, where whole rows would
// draw every sample from memory. Tall tiles suit large angles, where a pixel's
// arc is long and its neighbours' arcs overlap it. Each tile row goes straight
// back to the frame's bytes.
void spin_blur_frame(const HostFrame& frame, const SpinFrame& f)
{
    constexpr int32_t tile_w = 64, tile_h = 256;
    const SpinJob job{f.s,          static_cast<float>(frame.width) * f.s->x, static_cast<float>(frame.height) * f.s->y,
                      frame.width,  frame.height,                             f.pairs.bytes(),
                      &f.opaque};
    tiles_to_frame_with(frame, tile_w, tile_h, [] { return NoScratch{}; },
                        [&](int32_t py, int32_t x0, int32_t x1, float* row, NoScratch&) {
                            HWY_DYNAMIC_DISPATCH(spin_blur_row)(job, py, x0, x1, row);
                        });
}

// The vector kernels work from the frame's bytes; without vectors, or for a
// frame too large for their indices, the plain form runs on the working image.
int32_t render_spin_blur(const HostFrame* frame, const double* values, int32_t count,
                         const RenderContext* ctx) noexcept
{
    if (HWY_DYNAMIC_DISPATCH(spin_blur_reads_pairs)() && frame_is_valid(frame) &&
        pixel_pairs_fit_indices(frame->width, frame->height))
        return render_in_frame(frame, values, count, ctx, controls, read_spin_blur, spin_frame, spin_blur_frame);
    return render_entry<controls, read_spin_blur, run_spin_blur>(frame, values, count, ctx);
}

} // namespace

constinit const EffectDesc effect::spin_blur = describe(
    "spin_blur", "Spin Blur", category_distort,
    "Blurred around a point, like a turning wheel.",
    controls, Timing::Still, render_spin_blur);

} // namespace brimbox
#endif // HWY_ONCE
