// Prism.
//
// The row kernel is compiled once per instruction set (Highway re-includes this
// file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/light/prism.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/sampling-inl.h"

#ifndef BRIMBOX_PRISM_ONCE
#define BRIMBOX_PRISM_ONCE

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Strength, Falloff, ControlCount };

constexpr ParamDesc controls[] = {
    {"strength", "Strength", 0, 80, 18, 1, unit_pixels},
    {"falloff", "Only at the edges", 0, 100, 60, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t rainbow_size = 9;

struct Prism {
    float strength; // the largest spread, in pixels
    float falloff;
};

Prism read_prism(const ParamReader& p) { return {p.pixels(Strength), p.percent(Falloff)}; }

// The power of r that the spread grows with.
float spread_exponent(const Prism& s) { return s.falloff * 2.2f + 0.4f; }

// The spread at distance r from the centre (0 there, 1 at the corners), given
// power = pow(r, spread_exponent(s)). A spread that is not a number (NaN
// parameters, or 0 x inf at the centre) counts as 0, and an infinite one as
// the largest float, so that the middle sample's offset 0 x spread stays 0 and
// the outer ones read the edge, as for any huge spread.
float spread(float power, float r, const Prism& s)
{
    const float e = power * s.strength / std::max(r, 0.0001f);
    if (!(e == e)) return 0.0f;
    return std::clamp(e, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

// What every row of a frame shares: the picture as working floats, which the
// rows read while the frame's rows are written, and the rainbow.
struct PrismFrame {
    Prism s;
    Image source;
    // Each channel weights the nine samples by its share of the rainbow; alpha
    // takes the plain average (its "share" 0.11111111 over a total of 1, and a
    // division by 1 is exact). Four floats per sample, in channel order.
    float weight[rainbow_size][4];
    float divisor[4];
    // Where sample k lies along the spread: k x 0.25 - 1, from -1 to 1.
    float along[rainbow_size];
    float hx, hy, hd; // the centre and the half-diagonal
    // (x - hx) / hd of every column x, with vector_room zeros after the row.
    FloatBuffer nx;
};

// The plain form of one row: each pixel's nine samples in turn, written to
// out. spreads holds the spread of every column of the row.
void prism_row_plain(const PrismFrame& f, int32_t py, const float* spreads, float* out)
{
    const Image& source = f.source;
    const float fy = static_cast<float>(py);
    const float ny = (fy - f.hy) / f.hd;
    for (int32_t px = 0; px < source.width; ++px, out += 4) {
        const float fx = static_cast<float>(px);
        const float nx = f.nx[static_cast<size_t>(px)];
        const float e = spreads[px];
        // Nine samples along the line from the centre through the pixel.
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < rainbow_size; ++k) {
            const float o = f.along[k] * e;
            const Rgba s = sample_bilinear(source, o * nx + fx, o * ny + fy);
            const float c[4] = {s.r, s.g, s.b, s.a};
            for (int i = 0; i < 4; ++i) sum[i] = sum[i] + c[i] * f.weight[k][i] / f.divisor[i];
        }
        for (int i = 0; i < 4; ++i) out[i] = sum[i];
    }
}

// blend_bilinear for `count` lanes given their first column and row and their
// weights, written to out (four floats each).
HWY_NOINLINE void sample_lanes_plain(const Image& source, const int32_t* columns, const int32_t* rows,
                                     const float* fxs, const float* fys, int32_t count, float* out)
{
    for (int32_t i = 0; i < count; ++i) {
        const AxisSample at_x{columns[i], std::min(columns[i] + 1, source.width - 1), fxs[i]};
        const AxisSample at_y{rows[i], std::min(rows[i] + 1, source.height - 1), fys[i]};
        store_rgba(out + 4 * i, blend_bilinear(source, at_x, at_y));
    }
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_PRISM_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

bool prism_has_vectors() { return has_vectors; }

// What the vectors of lanes of row py share in placing their samples.
template <class DF>
struct RowPlaces {
    hn::Vec<DF> ny, fy, last_x, last_y;
    hn::Vec<hn::RebindToSigned<DF>> last_column, last_row, row_floats;
};

template <class DF>
HWY_INLINE RowPlaces<DF> row_places(DF df, const PrismFrame& f, int32_t py)
{
    const hn::RebindToSigned<DF> di;
    const Image& source = f.source;
    const float fy = static_cast<float>(py);
    return {hn::Set(df, (fy - f.hy) / f.hd),
            hn::Set(df, fy),
            hn::Set(df, static_cast<float>(source.width - 1)),
            hn::Set(df, static_cast<float>(source.height - 1)),
            hn::Set(di, source.width - 1),
            hn::Set(di, source.height - 1),
            hn::Set(di, 4 * source.width)};
}

// Where the sample at offset o along each lane's line lies (nx and fx are the
// lanes' own), and where its upper and lower pixels start.
template <class DF>
struct SamplePlaces {
    AxisSamples<DF> x, y;
    hn::Vec<hn::RebindToSigned<DF>> upper, lower;
};

template <class DF>
HWY_INLINE SamplePlaces<DF> place_samples(DF df, const RowPlaces<DF>& r, hn::Vec<DF> o, hn::Vec<DF> nx,
                                          hn::Vec<DF> fx)
{
    const hn::RebindToSigned<DF> di;
    const auto ax = axis_samples(df, hn::Add(hn::Mul(o, nx), fx), r.last_x);
    const auto ay = axis_samples(df, hn::Add(hn::Mul(o, r.ny), r.fy), r.last_y);
    const auto column = hn::ShiftLeft<2>(ax.i);
    const auto below = hn::Min(hn::Add(ay.i, hn::Set(di, 1)), r.last_row);
    return {ax, ay, hn::Add(hn::Mul(ay.i, r.row_floats), column), hn::Add(hn::Mul(below, r.row_floats), column)};
}

#if HWY_TARGET == HWY_AVX2
// The AVX2 form: eight neighbouring pixels at a time, two to a 256-bit sum.
// On Zen 3 one port does all lane extracts, shuffles across the halves and
// lookups, and in the shared form below they keep it busy most of the time.
// So the positions of all nine samples are worked out first and stored, the
// samples read their pixels' offsets back as integers, and pair j holds lanes
// j and j + 4, so that its weights are a broadcast within each half.
// The middle sample (offset 0 x spread, and the spread is finite) falls on the
// pixel itself, and a blend with weights 0 of a frame's finite values gives
// that pixel: it is read straight from the row.
void prism_row_pairs(const PrismFrame& f, int32_t py, const float* spreads, float* out)
{
    const Image& source = f.source;
    const int32_t width = source.width;
    const hn::Full256<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Full128<float> d4;
    const PairTag d;
    constexpr int32_t lanes = 8, pairs = lanes / 2;
    constexpr int32_t middle = rainbow_size / 2;
    // Sample k of every lane: where its upper and lower pixels start, and its
    // weights; at the last column (rare, beside the right-hand edge) its
    // column and row too, for the plain blend.
    struct SampleLanes {
        HWY_ALIGN int32_t upper[lanes];
        HWY_ALIGN int32_t lower[lanes];
        HWY_ALIGN float fx[lanes];
        HWY_ALIGN float fy[lanes];
        HWY_ALIGN int32_t column[lanes];
        HWY_ALIGN int32_t row[lanes];
        bool at_edge;
    };
    SampleLanes at[rainbow_size];

    const float* data = source.data.data();
    const float* own_row = data + static_cast<size_t>(py) * 4u * static_cast<size_t>(width);
    const auto places = row_places(df, f, py);
    const auto lane_index = hn::Iota(di, 0);
    const auto divisor = hn::LoadDup128(d, f.divisor);
    // Two pixels' floats as pair j holds them: `low` in the lower half.
    const auto pair_of = [&](const float* low, const float* high) {
        return hn::ConcatUpperLower(d, hn::LoadDup128(d, high), hn::LoadDup128(d, low));
    };

    for (int32_t px0 = 0; px0 < width; px0 += lanes) {
        const auto fx = hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, px0)));
        const auto nx = hn::LoadU(df, f.nx.data() + px0);
        const auto e = hn::LoadU(df, spreads + px0);
        // All eight pixels in the row: the middle sample can be read there.
        const bool whole = px0 + lanes <= width;
        for (int32_t k = 0; k < rainbow_size; ++k) {
            if (k == middle && whole) continue;
            SampleLanes& a = at[k];
            const auto at_k = place_samples(df, places, hn::Mul(hn::Set(df, f.along[k]), e), nx, fx);
            hn::Store(at_k.upper, di, a.upper);
            hn::Store(at_k.lower, di, a.lower);
            hn::Store(at_k.x.f, df, a.fx);
            hn::Store(at_k.y.f, df, a.fy);
            // There a load of the pixel and the next would run past the row.
            a.at_edge = !hn::AllFalse(di, hn::Eq(at_k.x.i, places.last_column));
            if (a.at_edge) {
                hn::Store(at_k.x.i, di, a.column);
                hn::Store(at_k.y.i, di, a.row);
            }
        }

        PairVec sums[pairs];
        for (int32_t j = 0; j < pairs; ++j) sums[j] = hn::Zero(d);
        for (int32_t k = 0; k < rainbow_size; ++k) {
            // Each channel's share of the sample, added to the pixel's sum.
            const auto weight = hn::LoadDup128(d, f.weight[k]);
            const auto add_share = [&](PairVec& sum, PairVec sample) {
                sum = hn::Add(sum, hn::Div(hn::Mul(sample, weight), divisor));
            };
            const SampleLanes& a = at[k];
            if (k == middle && whole) {
                const float* p = own_row + 4 * px0;
                for (int32_t j = 0; j < pairs; ++j) add_share(sums[j], pair_of(p + 4 * j, p + 4 * (j + pairs)));
                continue;
            }
            if (a.at_edge) {
                HWY_ALIGN float samples[4 * lanes];
                sample_lanes_plain(source, a.column, a.row, a.fx, a.fy, lanes, samples);
                for (int32_t j = 0; j < pairs; ++j)
                    add_share(sums[j], pair_of(samples + 4 * j, samples + 4 * (j + pairs)));
                continue;
            }
            const auto fxs = hn::Load(df, a.fx);
            const auto fys = hn::Load(df, a.fy);
            const auto add_pair = [&](int32_t j, PairVec wx, PairVec wy) {
                const float* p = data + a.upper[j];
                const float* q = data + a.lower[j];
                const float* p4 = data + a.upper[j + pairs];
                const float* q4 = data + a.lower[j + pairs];
                const auto sample =
                    blend_rows_pair(hn::LoadU(d, p), hn::LoadU(d, q), hn::LoadU(d, p4), hn::LoadU(d, q4), wx, wy);
                add_share(sums[j], sample);
            };
            add_pair(0, hn::Broadcast<0>(fxs), hn::Broadcast<0>(fys));
            add_pair(1, hn::Broadcast<1>(fxs), hn::Broadcast<1>(fys));
            add_pair(2, hn::Broadcast<2>(fxs), hn::Broadcast<2>(fys));
            add_pair(3, hn::Broadcast<3>(fxs), hn::Broadcast<3>(fys));
        }

        // Lanes past the row's end are not stored.
        const int32_t valid = std::min(lanes, width - px0);
        for (int32_t j = 0; j < pairs; ++j) {
            if (j < valid) hn::StoreU(hn::LowerHalf(d4, sums[j]), d4, out + 4 * (px0 + j));
            if (j + pairs < valid) hn::StoreU(hn::UpperHalf(d4, sums[j]), d4, out + 4 * (px0 + j + pairs));
        }
    }
}
#endif

// One row, several neighbouring pixels at a time, their sums kept in registers
// while the nine samples go by: first the positions of sample k in every lane,
// then the samples, each lane reading its own four pixels (the lanes' samples
// lie on different lines through the centre, so they rarely sit side by side).
void prism_row(const PrismFrame& f, int32_t py, const float* spreads, float* out)
{
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
    prism_row_plain(f, py, spreads, out);
#elif HWY_TARGET == HWY_AVX2
    prism_row_pairs(f, py, spreads, out);
#else
    const Image& source = f.source;
    const int32_t width = source.width;
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    // A constant, so that the loops over the lanes unroll and the sums stay in registers.
    constexpr int32_t lanes = static_cast<int32_t>(hn::MaxLanes(df));
#if HWY_TARGET <= HWY_AVX3
    // Four pixels to a sum: their shares take half the instructions of two
    // pairs, the division most of all.
    const hn::Full512<float> d;
    constexpr int32_t per_sum = 4;
#else
    const hn::Full128<float> d;
    constexpr int32_t per_sum = 1;
#endif
    using Sum = hn::Vec<decltype(d)>;
    constexpr int32_t sum_count = lanes / per_sum;

    // Per lane: where its upper and lower pixels start.
    HWY_ALIGN int32_t uppers[lanes], lowers[lanes];
#if HWY_TARGET <= HWY_AVX2
    const PairLanes<decltype(df)> pair_weights_of(df);
#endif
    const float* data = source.data.data();
    const auto places = row_places(df, f, py);
    const auto lane_index = hn::Iota(di, 0); // once: Highway builds it through memory
    const auto divisor = hn::LoadDup128(d, f.divisor);

    for (int32_t px0 = 0; px0 < width; px0 += lanes) {
        const auto fx = hn::ConvertTo(df, hn::Add(lane_index, hn::Set(di, px0)));
        const auto nx = hn::LoadU(df, f.nx.data() + px0);
        const auto e = hn::LoadU(df, spreads + px0);
        Sum sums[sum_count];
#pragma GCC unroll 16
        for (int32_t j = 0; j < sum_count; ++j) sums[j] = hn::Zero(d);
        for (int32_t k = 0; k < rainbow_size; ++k) {
            const auto at_k = place_samples(df, places, hn::Mul(hn::Set(df, f.along[k]), e), nx, fx);
            const auto ax = at_k.x;
            const auto ay = at_k.y;
            hn::Store(at_k.upper, di, uppers);
            hn::Store(at_k.lower, di, lowers);
            // Each channel's share of the sample, added to the pixel's sum.
            const auto weight = hn::LoadDup128(d, f.weight[k]);
            const auto add_share = [&](Sum& sum, Sum sample) {
                sum = hn::Add(sum, hn::Div(hn::Mul(sample, weight), divisor));
            };
            // At the last column a sample takes that column twice, and a load
            // of the pixel and the next would run past the row: those lanes
            // (rare, only beside the right-hand edge) go the plain way.
            if (!hn::AllFalse(di, hn::Eq(ax.i, places.last_column))) {
                HWY_ALIGN int32_t columns[lanes], rows[lanes];
                HWY_ALIGN float fxs[lanes], fys[lanes];
                hn::Store(ax.i, di, columns);
                hn::Store(ay.i, di, rows);
                hn::Store(ax.f, df, fxs);
                hn::Store(ay.f, df, fys);
                HWY_ALIGN float samples[4 * lanes];
                sample_lanes_plain(source, columns, rows, fxs, fys, lanes, samples);
#pragma GCC unroll 16
                for (int32_t j = 0; j < sum_count; ++j) add_share(sums[j], hn::Load(d, samples + 4 * per_sum * j));
                continue;
            }
#pragma GCC unroll 16
            for (int32_t j = 0; j < sum_count; ++j) {
                const int32_t a = per_sum * j;
#if HWY_TARGET <= HWY_AVX2
                // Lanes b and b + 1 side by side.
                const auto pair_at = [&](int32_t b) {
                    const PairTag d8;
                    return blend_rows_pair(hn::LoadU(d8, data + uppers[b]), hn::LoadU(d8, data + lowers[b]),
                                           hn::LoadU(d8, data + uppers[b + 1]), hn::LoadU(d8, data + lowers[b + 1]),
                                           pair_weights_of(ax.f, b / 2), pair_weights_of(ay.f, b / 2));
                };
                const Sum sample = hn::Combine(d, pair_at(a + 2), pair_at(a));
#else
                const float* p = data + uppers[a];
                const float* q = data + lowers[a];
                const Sum sample =
                    blend_lanes(hn::LoadU(d, p), hn::LoadU(d, p + 4), hn::LoadU(d, q), hn::LoadU(d, q + 4),
                                hn::Set(d, hn::ExtractLane(ax.f, a)), hn::Set(d, hn::ExtractLane(ay.f, a)));
#endif
                add_share(sums[j], sample);
            }
        }

        // Lanes past the row's end are not stored.
        const int32_t valid = std::min(lanes, width - px0);
#pragma GCC unroll 16
        for (int32_t j = 0; j < sum_count; ++j) {
            if (j * per_sum < valid) StorePixels(d, sums[j], valid - j * per_sum, out + 4 * (px0 + j * per_sum));
        }
    }
#endif
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {

HWY_EXPORT(prism_has_vectors);
HWY_EXPORT(prism_row);

PrismFrame prism_frame(const Prism& s, const HostFrame& frame)
{
    const int32_t width = frame.width, height = frame.height;
    PrismFrame f{};
    f.s = s;
    float total[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < rainbow_size; ++k) {
        const Rgb c = hue_to_rgb(static_cast<float>(k) * 33.75f, 1.0f, 1.0f);
        const float share[4] = {c.r, c.g, c.b, 0.11111111f};
        std::copy(share, share + 4, f.weight[k]);
        for (int i = 0; i < 3; ++i) total[i] = total[i] + share[i];
        f.along[k] = static_cast<float>(k) * 0.25f - 1.0f;
    }
    f.divisor[0] = total[0], f.divisor[1] = total[1], f.divisor[2] = total[2], f.divisor[3] = 1.0f;
    f.hx = static_cast<float>(width) * 0.5f;
    f.hy = static_cast<float>(height) * 0.5f;
    f.hd = std::sqrt(f.hx * f.hx + f.hy * f.hy);
    f.nx = scratch_line(static_cast<size_t>(width) + vector_room);
    for (int32_t px = 0; px < width; ++px) f.nx[static_cast<size_t>(px)] = (static_cast<float>(px) - f.hx) / f.hd;
    f.source = image_from_frame(frame);
    return f;
}

// The rows straight to the frame's bytes, read from the picture as it was.
// Every thread's rows are made before the first row is written.
void prism_rows(const HostFrame& frame, const PrismFrame& f)
{
    const int32_t width = frame.width, height = frame.height;
    const size_t row_floats = static_cast<size_t>(width) * 4u;
    // The vector kernel addresses pixels with 32-bit offsets and finds columns
    // and rows as floats.
    constexpr int64_t exact_float = int64_t{1} << 24;
    const bool vectors = HWY_DYNAMIC_DISPATCH(prism_has_vectors)() && width <= exact_float &&
                         height <= exact_float && int64_t{width} * height * 4 <= INT32_MAX;
    // Rows y and height - y lie at the same distance from the centre (their
    // offsets from it are exact negatives of each other while the rows are
    // exact as floats), and so do columns x and width - x: the power is taken
    // for the left half of the top half only, and each task makes a row and
    // its mirror.
    const bool mirror_rows = height <= exact_float;
    const int32_t tasks = mirror_rows ? height / 2 + 1 : height;
    parallel_for_scratch_first(
        tasks, [&] { return scratch_line(static_cast<size_t>(width) * 2u + vector_room + row_floats); },
        [&](int32_t py, FloatBuffer& lines) {
            float* spreads = lines.data();
            float* out = spreads + static_cast<size_t>(width) + vector_room;
            float* powers = out + row_floats;
            const float ny = (static_cast<float>(py) - f.hy) / f.hd;
            const float exponent = spread_exponent(f.s);
            const size_t half = static_cast<size_t>(width / 2);
            // The distances, the powers (the only calls) and the spreads each in
            // a loop of its own, so that the compiler puts the first and the
            // last in vectors.
            for (size_t x = 0; x <= half; ++x) spreads[x] = std::sqrt(f.nx[x] * f.nx[x] + ny * ny);
            for (size_t x = 0; x <= half; ++x) powers[x] = std::pow(spreads[x], exponent);
            for (size_t x = 0; x <= half; ++x) spreads[x] = spread(powers[x], spreads[x], f.s);
            for (size_t x = half + 1; x < static_cast<size_t>(width); ++x) spreads[x] = spreads[width - x];
            const auto render_row = [&](int32_t y) {
                if (vectors)
                    HWY_DYNAMIC_DISPATCH(prism_row)(f, y, spreads, out);
                else
                    prism_row_plain(f, y, spreads, out);
                pixels_to_bytes(out, frame_row(frame, y), width);
            };
            render_row(py);
            const int32_t mirror = height - py;
            if (mirror_rows && mirror != py && mirror < height) render_row(mirror);
        });
}

int32_t render_prism(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read_prism, prism_frame, prism_rows);
}

} // namespace

constinit const EffectDesc effect::prism = describe(
    "prism", "Prism", category_light,
    "Colours fan out into a rainbow towards the edges, as through a prism.",
    controls, Timing::Still, render_prism);

} // namespace brimbox
#endif // HWY_ONCE
