// The pack's one blur. The window's steps are compiled once per instruction
// set (Highway re-includes this file for each), so that each step serves as
// many lanes as the machine's vectors hold; the compiler forms the vectors
// from the plain loops, and every lane gets the very steps of a single line.
// The steps between a line's ends, where nearly all the work is, are written
// in vectors (unclamped_steps): the same steps, with the sums held in
// registers from step to step.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "toolkit/box_blur.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#ifndef BRIMBOX_BOX_BLUR_ONCE
#define BRIMBOX_BOX_BLUR_ONCE

#include "toolkit/box_blur.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/parallel.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

// --- one value added again and again ----------------------------------------
//
// Between two powers of two every float is a multiple of one spacing u, and
// s + v rounds to the multiple of u nearest the exact sum, ties to the even
// multiple. Counted in units of u the sum moves from a to round(a + v/u): by
// the same whole number every time, unless v/u ends in exactly one half; then
// the first such addition lands on an even multiple, and from there on every
// addition moves by whichever of the two neighbours of v/u is even. So once one
// addition has started and ended inside such a stretch, every later addition
// that stays inside repeats the step of the next one, and a run of them can be
// taken in one go with the very bits of the one-by-one loop.

// A stretch of evenly spaced floats: [2^e, 2^(e+1)] of one sign, or, below
// 2^-125, the subnormals and the smallest normals of both signs around zero.
// An addition whose rounded result lies in [lo, hi] had its exact result
// inside the stretch, so it rounded on the stretch's spacing.
struct Stretch {
    double spacing, lo, hi;
};

double power_of_two(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

// The stretch of a finite float.
Stretch stretch_of(float x)
{
    const int biased_exponent = static_cast<int>((std::bit_cast<uint32_t>(x) >> 23) & 0xffu);
    if (biased_exponent <= 1) {
        const double u = power_of_two(-149), edge = power_of_two(-125);
        return {u, -edge + u, edge - u};
    }
    const int e = biased_exponent - 127;
    const double u = power_of_two(e - 23);
    const double lo = power_of_two(e) + u, hi = power_of_two(e + 1) - u;
    return x > 0.0f ? Stretch{u, lo, hi} : Stretch{u, -hi, -lo};
}

// --- the sliding window -------------------------------------------------------

// Runs of reads of one edge pixel up to this long are added one by one on all
// lanes at once, which is cheaper while they are short; longer ones go lane by
// lane through add_repeatedly, whose cost no longer grows with the run.
constexpr int64_t lane_run_limit = 512;

// Lines of equal length filtered side by side. Sample k of line i is `Width`
// floats at src[i] + k x src_stride, and its result goes to dst[i] +
// k x dst_stride. Every float is a lane of its own that gets exactly the steps
// of a single line, so grouping changes no bit; it only lets one vector
// instruction serve several lanes.
template <int Lines, int Width>
struct LineBundle {
    const float* src[Lines];
    size_t src_stride;
    float* dst[Lines];
    size_t dst_stride;

    const float* source(int i, int64_t k) const { return src[i] + static_cast<size_t>(k) * src_stride; }
    float* destination(int i, int64_t k) const { return dst[i] + static_cast<size_t>(k) * dst_stride; }
};

// Horizontal passes filter this many rows side by side: one row's running sum
// waits for its previous addition, four of them keep the adder busy.
constexpr int32_t row_group = 4;

// Vertical passes step groups of this many columns side by side: a row of the
// group is four cache lines, where one column alone would use a line a pixel.
constexpr int32_t column_group = 16;

// A vertical pass that moves down the image a band of rows at a time, in
// place: every column's window sum carries over from band to band, and the
// input rows that are still to leave the window are kept in a ring, since
// their own places already hold output.
struct VerticalPass {
    int64_t r;
    int64_t ring_rows; // r + 1, or every row when the window is taller than the image
    size_t row_floats;
    FloatBuffer sums;  // a row of window sums
    FloatBuffer ring;  // ring_rows rows of input

    VerticalPass(const Image& image, int64_t radius)
        : r(radius), ring_rows(std::min<int64_t>(radius + 1, image.height)),
          row_floats(static_cast<size_t>(image.width) * 4u), sums(row_floats, true),
          ring(static_cast<size_t>(ring_rows) * row_floats, false)
    {
    }

    float* ring_row(int64_t y) { return ring.data() + static_cast<size_t>(y % ring_rows) * row_floats; }
};

} // namespace

} // namespace brimbox

#endif // BRIMBOX_BOX_BLUR_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Adds one sample to the window sums of its `Width` lanes. The pointers never
// overlap, which lets the compiler treat the lanes as vectors.
template <int Width>
inline void add_sample(float* __restrict sum, const float* __restrict sample)
{
    for (int w = 0; w < Width; ++w) sum[w] = sum[w] + sample[w];
}

// Adds sample k of every line to the window sums `times` times over.
template <int Lines, int Width>
void add_reads(float* sum, const LineBundle<Lines, Width>& lines, int64_t k, int64_t times)
{
    if (times <= lane_run_limit) {
        for (int64_t t = 0; t < times; ++t)
            for (int i = 0; i < Lines; ++i) add_sample<Width>(sum + i * Width, lines.source(i, k));
        return;
    }
    for (int i = 0; i < Lines; ++i) {
        const float* s = lines.source(i, k);
        for (int w = 0; w < Width; ++w) sum[i * Width + w] = add_repeatedly(sum[i * Width + w], s[w], times);
    }
}

// One step of the running sum on `Width` lanes: the output, then the sum moved
// on by entering - leaving. The pointers never overlap.
template <int Width>
inline void move_window(float* __restrict result, float* __restrict sum, const float* __restrict entering,
                        const float* __restrict leaving, float inv)
{
    for (int w = 0; w < Width; ++w) {
        result[w] = sum[w] * inv;
        sum[w] = sum[w] + (entering[w] - leaving[w]);
    }
}

// Where a line bundle that is its own destination keeps each sample before
// its place takes the output: `slots` slots of `Width` floats per line, slot
// s of line i at base + i x line_stride + s x slot_stride.
struct SampleRing {
    float* base;
    size_t line_stride, slot_stride;
    int64_t slots;

    float* at(int i, int64_t s) const
    {
        return base + static_cast<size_t>(i) * line_stride + static_cast<size_t>(s) * slot_stride;
    }
    int64_t after(int64_t s) const { return s + 1 == slots ? 0 : s + 1; }
};

// Steps k = from .. end - 1 of move_window where no read is clamped: sample
// k + r + 1 enters from the line and sample k - r leaves, from the line or,
// with a ring (of r + 1 slots, sample k going to slot `slot` and k - r to the
// slot after it), from where it was kept. The sums stay in vectors from step
// to step; each lane takes the same operations as in move_window.
template <int Lines, int Width>
void unclamped_steps(const LineBundle<Lines, Width>& lines, float* sum, int64_t from, int64_t end, int64_t r,
                     float inv, const SampleRing* ring, int64_t slot)
{
    const hn::CappedTag<float, Width> d;
    constexpr size_t lanes = hn::MaxLanes(d);
    constexpr int per_line = Width / static_cast<int>(lanes);
    hn::Vec<decltype(d)> sums[Lines * per_line];
    for (int j = 0; j < Lines * per_line; ++j) sums[j] = hn::LoadU(d, sum + j * lanes);
    const auto scale = hn::Set(d, inv);
    for (int64_t k = from; k < end; ++k) {
        const int64_t gone = ring ? ring->after(slot) : 0;
        for (int i = 0; i < Lines; ++i) {
            const float* entering = lines.source(i, k + r + 1);
            const float* leaving = ring ? ring->at(i, gone) : lines.source(i, k - r);
            float* place = lines.destination(i, k);
            for (int j = 0; j < per_line; ++j) {
                const size_t w = static_cast<size_t>(j) * lanes;
                const auto change = hn::Sub(hn::LoadU(d, entering + w), hn::LoadU(d, leaving + w));
                if (ring) hn::StoreU(hn::LoadU(d, lines.source(i, k) + w), d, ring->at(i, slot) + w);
                auto& s = sums[i * per_line + j];
                hn::StoreU(hn::Mul(s, scale), d, place + w);
                s = hn::Add(s, change);
            }
        }
        slot = gone;
    }
    for (int j = 0; j < Lines * per_line; ++j) hn::StoreU(sums[j], d, sum + j * lanes);
}

// Of steps [first, end) of a line of last + 1 samples, those whose window of
// radius r reads only inside the line: steps r .. last - r - 1, as [from, to).
struct InsideSteps {
    int64_t from, to;
};

InsideSteps inside_steps(int64_t r, int64_t last, int64_t first, int64_t end)
{
    const int64_t from = std::clamp(r, first, end);
    return {from, std::clamp(last - r, from, end)};
}

// The window sums of sample 0 of a box filter of radius r >= 0 over count
// samples, read by read from -r to r: r + 1 copies of the first sample, the
// samples inside, then copies of the last.
template <int Lines, int Width>
void start_window(float* sum, const LineBundle<Lines, Width>& lines, int64_t count, int64_t r)
{
    const int64_t last = count - 1;
    add_reads(sum, lines, 0, r + 1);
    for (int64_t j = 1; j <= std::min(r, last); ++j)
        for (int i = 0; i < Lines; ++i) add_sample<Width>(sum + i * Width, lines.source(i, j));
    if (r > last) add_reads(sum, lines, last, r - last);
}

float window_scale(int64_t r) { return 1.0f / static_cast<float>(2 * r + 1); }

// The box filter of radius r >= 0 over count samples, reads clamped to the line.
template <int Lines, int Width>
void slide_window(const LineBundle<Lines, Width>& lines, int64_t count, int64_t r)
{
    const int64_t last = count - 1;
    const float inv = window_scale(r);
    float sum[Lines * Width] = {};
    start_window(sum, lines, count, r);
    const auto step = [&](int64_t k) {
        const int64_t entering = std::min(last, k + r + 1);
        const int64_t leaving = std::max<int64_t>(0, k - r);
        for (int i = 0; i < Lines; ++i)
            move_window<Width>(lines.destination(i, k), sum + i * Width, lines.source(i, entering),
                               lines.source(i, leaving), inv);
    };
    const InsideSteps inside = inside_steps(r, last, 0, count);
    for (int64_t k = 0; k < inside.from; ++k) step(k);
    unclamped_steps(lines, sum, inside.from, inside.to, r, inv, nullptr, 0);
    for (int64_t k = inside.to; k <= last; ++k) step(k);
}

// slide_window over lines that are their own destination: each sample is
// kept in a ring of r + 1 (at most count) before its place takes the output,
// and leaves the window from there, as the vertical pass keeps its rows.
template <int Lines, int Width>
void slide_window_in_place(const LineBundle<Lines, Width>& lines, int64_t count, int64_t r, float* ring)
{
    const int64_t last = count - 1;
    const int64_t kept = r + 1;
    const float inv = window_scale(r);
    float sum[Lines * Width] = {};
    start_window(sum, lines, count, r);
    const SampleRing samples{ring, static_cast<size_t>(kept) * Width, Width, kept};
    // Slots of sample k and of the sample leaving its step, counted round
    // the ring rather than divided.
    int64_t slot = 0, gone_slot = 0;
    const auto step = [&](int64_t k) {
        const int64_t entering = std::min(last, k + r + 1);
        for (int i = 0; i < Lines; ++i) {
            float* keep = samples.at(i, slot);
            std::memcpy(keep, lines.source(i, k), Width * sizeof(float));
            // Only the last sample enters its own step, and its input is the copy just kept.
            const float* in = entering == k ? keep : lines.source(i, entering);
            move_window<Width>(lines.destination(i, k), sum + i * Width, in, samples.at(i, gone_slot), inv);
        }
        slot = samples.after(slot);
        // Sample 0 leaves the first r + 1 steps.
        if (k >= r) gone_slot = samples.after(gone_slot);
    };
    // Steps r .. last - r - 1 read inside the line; from step r on, the
    // sample leaving is in the slot after the one kept.
    const InsideSteps inside = inside_steps(r, last, 0, count);
    for (int64_t k = 0; k < inside.from; ++k) step(k);
    if (inside.to > inside.from) {
        unclamped_steps(lines, sum, inside.from, inside.to, r, inv, &samples, slot);
        slot = (slot + (inside.to - inside.from)) % kept;
        gone_slot = samples.after(slot);
    }
    for (int64_t k = inside.to; k <= last; ++k) step(k);
}

// Output rows [first, end) of columns x0 .. x0 + Width / 4 - 1, one step of the
// running sum each, exactly as slide_window takes them.
template <int Width>
void vertical_steps(Image& image, VerticalPass& pass, int32_t x0, int32_t first, int32_t end)
{
    const int64_t last = image.height - 1;
    float* sum = pass.sums.data() + static_cast<size_t>(x0) * 4u;
    if (first == 0)
        start_window(sum, LineBundle<1, Width>{{image.pixel(x0, 0)}, pass.row_floats, {}, pass.row_floats},
                     image.height, pass.r);
    const float inv = window_scale(pass.r);
    const auto step = [&](int64_t k) {
        const auto y = static_cast<int32_t>(k);
        float* kept = pass.ring_row(k) + static_cast<size_t>(x0) * 4u;
        std::memcpy(kept, image.pixel(x0, y), Width * sizeof(float));
        const int64_t entering = std::min(last, k + pass.r + 1);
        const int64_t leaving = std::max<int64_t>(0, k - pass.r);
        // Only the last row enters its own step, and its input is the copy just kept.
        const float* in = entering == k ? kept : image.pixel(x0, static_cast<int32_t>(entering));
        const float* gone = pass.ring_row(leaving) + static_cast<size_t>(x0) * 4u;
        move_window<Width>(image.pixel(x0, y), sum, in, gone, inv);
    };
    // Rows r .. last - r - 1 read inside the image, and with a ring of
    // r + 1 rows the row leaving is in the one after the row kept.
    int64_t k = first;
    if (pass.ring_rows == pass.r + 1) {
        const InsideSteps inside = inside_steps(pass.r, last, first, end);
        for (; k < inside.from; ++k) step(k);
        const LineBundle<1, Width> column{{image.pixel(x0, 0)}, pass.row_floats, {image.pixel(x0, 0)}, pass.row_floats};
        const SampleRing ring{pass.ring.data() + static_cast<size_t>(x0) * 4u, 0, pass.row_floats, pass.ring_rows};
        unclamped_steps(column, sum, inside.from, inside.to, pass.r, inv, &ring, inside.from % pass.ring_rows);
        k = inside.to;
    }
    for (; k < end; ++k) step(k);
}

// HorizontalGroup's rows, from `in` or, in_place, from the image's own rows.
template <bool in_place>
void horizontal_lines(const float* in, float* ring, Image& image, int64_t r, int32_t y0, int32_t rows)
{
    const size_t row_floats = static_cast<size_t>(image.width) * 4u;
    const auto input = [&](int32_t i) -> const float* {
        return in_place ? image.row(y0 + i) : in + static_cast<size_t>(i) * row_floats;
    };
    const auto filter = [&](const auto& lines) {
        if constexpr (in_place)
            slide_window_in_place(lines, image.width, r, ring);
        else
            slide_window(lines, image.width, r);
    };
    if (rows == row_group) {
        LineBundle<row_group, 4> lines{{}, 4, {}, 4};
        for (int i = 0; i < row_group; ++i) {
            lines.src[i] = input(i);
            lines.dst[i] = image.row(y0 + i);
        }
        filter(lines);
        return;
    }
    for (int32_t i = 0; i < rows; ++i) filter(LineBundle<1, 4>{{input(i)}, 4, {image.row(y0 + i)}, 4});
}

} // namespace

// A group of up to row_group rows, y0 onwards, of a horizontal pass into the
// image, from its input rows one after another at `in` (never the image's
// own), or with `in` null from the image's own rows in place, keeping the
// samples still to leave the window in `ring`: room for r + 1 pixels of
// row_group rows, r below the image's width.
void HorizontalGroup(const float* in, float* ring, Image& image, int64_t r, int32_t y0, int32_t rows)
{
    if (in != nullptr)
        horizontal_lines<false>(in, ring, image, r, y0, rows);
    else
        horizontal_lines<true>(in, ring, image, r, y0, rows);
}

// Columns x0 .. x0 + columns - 1 (at most column_group) of a vertical pass,
// output rows [first, end).
void VerticalGroup(Image& image, VerticalPass& pass, int32_t x0, int32_t columns, int32_t first, int32_t end)
{
    if (columns == column_group) {
        vertical_steps<column_group * 4>(image, pass, x0, first, end);
        return;
    }
    for (int32_t c = 0; c < columns; ++c) vertical_steps<4>(image, pass, x0 + c, first, end);
}

void BlurLine(const float* src, float* dst, int32_t count, size_t stride, int32_t radius)
{
    slide_window(LineBundle<1, 4>{{src}, stride, {dst}, stride}, count, radius);
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {

namespace {

HWY_EXPORT(HorizontalGroup);
HWY_EXPORT(VerticalGroup);
HWY_EXPORT(BlurLine);

// What the blur reads: an image of the output's size (or the output itself),
// or a picture given row by row.
struct BlurSource {
    const Image* image = nullptr;
    const PictureRows* rows = nullptr;
};

// The input of rows y0..y0+rows-1 of a horizontal pass from `source` into
// image: the source's own rows where it is another image, else the rows read
// or copied into `copy`, which has room for a row group.
const float* pass_input(const BlurSource& source, const Image& image, int32_t y0, int32_t rows, float* copy)
{
    if (source.rows) {
        source.rows->read(source.rows->context, y0, y0 + rows, copy);
        return copy;
    }
    const float* in = source.image->row(y0);
    if (source.image != &image) return in;
    std::memcpy(copy, in, static_cast<size_t>(rows) * static_cast<size_t>(image.width) * 4u * sizeof(float));
    return copy;
}

// Rows y0..y0+rows-1 of a horizontal pass from source into image; `copy` has
// room for a row group. A pass in place keeps only the samples still to leave
// its window rather than a copy of its rows, unless the window is as wide as
// the image.
void horizontal_group(const BlurSource& source, Image& image, int64_t r, int32_t y0, int32_t rows, float* copy)
{
    const bool in_place = source.image == &image && r < image.width;
    HWY_DYNAMIC_DISPATCH(HorizontalGroup)(in_place ? nullptr : pass_input(source, image, y0, rows, copy), copy, image,
                                          r, y0, rows);
}

// Rows [first, end) of a horizontal pass from source into image.
void horizontal_rows(const BlurSource& source, Image& image, int64_t r, int32_t first, int32_t end)
{
    const size_t row_floats = static_cast<size_t>(image.width) * 4u;
    const int32_t rows_in_all = end - first;
    const int32_t groups = rows_in_all / row_group + (rows_in_all % row_group != 0 ? 1 : 0);
    parallel_for(
        // Scratch left uncleared: a group fills it before reading it.
        groups, [&] { return FloatBuffer(row_floats * row_group, false); },
        [&](int32_t group, FloatBuffer& copy) {
            const int32_t y0 = first + group * row_group;
            const int32_t rows = std::min(row_group, end - y0);
            horizontal_group(source, image, r, y0, rows, copy.data());
        });
}

// Rows [first, end) of a vertical pass, column groups side by side.
void vertical_rows(Image& image, VerticalPass& pass, int32_t first, int32_t end)
{
    const int32_t groups = image.width / column_group + (image.width % column_group != 0 ? 1 : 0);
    parallel_for(groups, [&](int32_t group) {
        const int32_t x0 = group * column_group;
        HWY_DYNAMIC_DISPATCH(VerticalGroup)(image, pass, x0, std::min(column_group, image.width - x0), first, end);
    });
}

// Rows the passes take on per band: about a few megabytes, so that a band
// is still in the cache when the next pass reaches it, where whole passes
// over a large image would each stream it from memory.
constexpr size_t band_bytes = size_t{4} << 20;

} // namespace

float add_repeatedly(float sum, float v, int64_t times)
{
    Stretch stretch{};
    int inside = 0; // how many of the latest sums lie, one after another, inside `stretch`
    while (times > 0) {
        const float next = sum + v;
        --times;
        // A sum that an addition leaves as it is (a zero may only lose its
        // sign), or one that is no longer finite, stays so for good.
        if (next == sum || !std::isfinite(next)) return next;
        const Stretch here = stretch_of(next);
        if (next < here.lo || next > here.hi)
            inside = 0;
        else if (inside > 0 && here.lo == stretch.lo)
            ++inside;
        else {
            stretch = here;
            inside = 1;
        }
        if (inside == 3) {
            // The addition before this one started and ended inside the stretch,
            // so this one's step repeats for as long as the sum stays inside.
            // Exact in double: multiples of the spacing, fewer than 2^26 of them.
            const double step = static_cast<double>(next) - static_cast<double>(sum);
            const double room = step > 0.0 ? stretch.hi - next : next - stretch.lo;
            const int64_t steps = std::min(times, static_cast<int64_t>(room / stretch.spacing) /
                                                      static_cast<int64_t>(std::fabs(step) / stretch.spacing));
            sum = static_cast<float>(static_cast<double>(next) + static_cast<double>(steps) * step);
            times -= steps;
            inside = 0;
            continue;
        }
        sum = next;
    }
    return sum;
}

int32_t box_pass_radius(float r) { return round_to_int(r * 0.579999983f); }

void box_blur_line(const float* src, float* dst, int32_t count, int32_t stride, int32_t radius)
{
    if (count <= 0) return;
    HWY_DYNAMIC_DISPATCH(BlurLine)(src, dst, count, static_cast<size_t>(stride), std::max(0, radius));
}

namespace {

// One of the blur's passes, with the rows of its output done so far. A
// vertical pass holds its sums and ring while it runs; a horizontal one
// reads `source`, the image itself but for a first pass out of place.
struct Pass {
    int64_t r;
    bool vertical;
    int32_t done = 0;
    std::optional<VerticalPass> state;
    BlurSource source;
};

// The passes in order: H, V, H, V, H, V, leaving out a direction whose
// radius is 0 or less, for a blur of source into image. The first pass
// reads the source where it is horizontal; otherwise the source is copied
// into the image first.
std::vector<Pass> blur_passes(const BlurSource& source, Image& image, float rx, float ry)
{
    const int32_t h = box_pass_radius(rx);
    const int32_t v = box_pass_radius(ry);
    std::vector<Pass> passes;
    for (int pass = 0; pass < 3; ++pass) {
        if (h > 0) passes.push_back(Pass{h, false, 0, std::nullopt, {&image}});
        if (v > 0) passes.push_back(Pass{v, true, 0, std::nullopt, {&image}});
    }
    if (h > 0)
        passes.front().source = source;
    else if (source.rows)
        parallel_for(image.height, [&](int32_t y) { source.rows->read(source.rows->context, y, y + 1, image.row(y)); });
    else if (source.image != &image)
        std::copy_n(source.image->data.data(), source.image->data.size(), image.data.data());
    return passes;
}

// Moves each of `passes` as far down as the one before it lets it, the first
// having rows [0, ready) of its input: a horizontal pass to the same row, a
// vertical one to where its window's lowest row is ready. Every column and
// row gets the same steps in the same order as in whole passes, so how far
// each move goes changes no bit. rows(pass, first, end) does the work.
template <class Rows>
void move_passes(std::span<Pass> passes, int32_t ready, int32_t height, const Rows& rows)
{
    for (Pass& p : passes) {
        int64_t reach = ready;
        if (p.vertical && ready < height) reach = std::max<int64_t>(p.done, ready - p.r - 1);
        if (reach > p.done) {
            const auto end = static_cast<int32_t>(reach);
            rows(p, p.done, end);
            p.done = end;
        }
        ready = p.done;
    }
}

// Rows a stage of a staged blur takes on per move: a few rows each, so that
// they are still in the core's own cache for the stage's next pass.
constexpr int32_t stage_band = 8;

// How far a stage of a staged blur has come: the rows its last pass has
// finished. On its own cache line, as the next stage reads it while it works.
struct alignas(64) StageProgress {
    std::atomic<int32_t> rows{0};
};

// Waits until `progress` passes `seen` and returns it. The stage it waits for
// is at work on another thread (stages are taken in order, and an earlier one
// never waits for a later one), or is done. The wait sleeps soon: beside a
// busy host thread the stage ahead may have lost its core, and a waiter that
// kept polling would only keep it from getting one back.
int32_t wait_past(const std::atomic<int32_t>& progress, int32_t seen)
{
    for (;;) {
        const int32_t rows = progress.load(std::memory_order_acquire);
        if (rows > seen) return rows;
        progress.wait(rows, std::memory_order_acquire);
    }
}

// The banded form, from source into image.
void banded_blur(const BlurSource& source, Image& image, float rx, float ry, int32_t band)
{
    if (image.width <= 0 || image.height <= 0) return;
    band = std::max(band, 1);
    std::vector<Pass> passes = blur_passes(source, image, rx, ry);
    if (passes.empty()) return;
    // With a window taller than the image a vertical pass runs all at once,
    // and its ring is the image's size: it is held only while it runs.
    const auto rows = [&](Pass& p, int32_t first, int32_t end) {
        if (!p.vertical) {
            horizontal_rows(p.source, image, p.r, first, end);
            return;
        }
        if (!p.state) p.state.emplace(image, p.r);
        vertical_rows(image, *p.state, first, end);
        if (end == image.height) p.state.reset();
    };
    int32_t fed = 0;
    while (passes.back().done < image.height) {
        fed = static_cast<int32_t>(std::min<int64_t>(image.height, int64_t{fed} + band));
        move_passes(passes, fed, image.height, rows);
    }
}

// What a staged blur runs on each row of its output once its last stage has
// finished that row and the `lag` rows below it: row(y, place) for every row
// once, rows started in order, place being the stage's thread. The last stage
// runs rows as they are finished; the others join in once their own passes
// are done, so that the rows' cost is shared. It costs about `weight` passes,
// so the last stage takes as many fewer.
struct RowsAfter {
    int32_t lag;
    int32_t weight;
    const std::function<void(int32_t, int32_t)>* row;
};

// Rows a thread takes from those finished at a time: a few, so that a row
// function that carries work from one row to the next (sliding sums) mostly
// gets the row after its last.
constexpr int32_t rows_per_take = 4;

// The rows of a staged blur handed to RowsAfter: those the last stage has
// finished, the first not yet taken, whether the last stage has begun, and
// how many other stages have finished their passes and take rows.
struct alignas(64) RowsHanded {
    std::atomic<int32_t> ready{0};
    std::atomic<int32_t> taken{0};
    std::atomic<bool> last_begun{false};
    std::atomic<int32_t> joined{0};

    // Runs rows [taken, ready) a few at a time until no more than `leave`
    // are left to take.
    void run(const RowsAfter& after, int32_t place, int32_t leave = 0)
    {
        for (;;) {
            const int32_t limit = ready.load(std::memory_order_acquire) - leave;
            int32_t first = taken.load(std::memory_order_relaxed);
            int32_t end = 0;
            do {
                if (first >= limit) return;
                end = std::min(limit, first + rows_per_take);
            } while (!taken.compare_exchange_weak(first, end, std::memory_order_relaxed));
            for (int32_t y = first; y < end; ++y) (*after.row)(y, place);
        }
    }
};

// The staged form, from source into image, with `after` (if any) run on the
// finished rows.
void staged_blur(const BlurSource& source, Image& image, float rx, float ry, int32_t stages, int32_t band,
                 const RowsAfter* after = nullptr)
{
    if (image.width <= 0 || image.height <= 0) return;
    band = std::max(band, 1);
    std::vector<Pass> passes = blur_passes(source, image, rx, ry);
    if (passes.empty()) return;
    const auto count = static_cast<int32_t>(passes.size());
    stages = std::clamp(stages, 1, count);
    // Stage s runs passes [first_pass(s), first_pass(s + 1)), at least one:
    // an even share of the passes and of what runs after them.
    const int32_t weight = after ? std::clamp(after->weight, 0, count) : 0;
    const auto first_pass = [&](int32_t s) {
        return s == stages ? count : std::min(s * (count + weight) / stages, count - (stages - s));
    };
    // Everything is allocated before the stages start, so that no stage can
    // fail and leave the next one waiting.
    const size_t row_floats = static_cast<size_t>(image.width) * 4u;
    for (Pass& p : passes)
        if (p.vertical) p.state.emplace(image, p.r);
    std::vector<FloatBuffer> copies;
    for (int32_t s = 0; s < stages; ++s) copies.emplace_back(row_floats * row_group, false);
    std::vector<StageProgress> progress(static_cast<size_t>(stages));
    RowsHanded handed;
    // Each stage runs its passes down the image on one thread, behind the
    // stage before it.
    parallel_for(stages, [&](int32_t s) {
        const std::span<Pass> own(passes.data() + first_pass(s), passes.data() + first_pass(s + 1));
        float* copy = copies[static_cast<size_t>(s)].data();
        const auto rows = [&](Pass& p, int32_t first, int32_t end) {
            if (p.vertical)
                for (int32_t x0 = 0; x0 < image.width; x0 += column_group)
                    HWY_DYNAMIC_DISPATCH(VerticalGroup)(image, *p.state, x0, std::min(column_group, image.width - x0),
                                                        first, end);
            else
                for (int32_t y0 = first; y0 < end; y0 += row_group) {
                    const int32_t rows = std::min(row_group, end - y0);
                    horizontal_group(p.source, image, p.r, y0, rows, copy);
                }
        };
        const bool last = s == stages - 1;
        if (last) handed.last_begun.store(true, std::memory_order_release);
        // Rows of input fed to the stage's passes, and rows the stage before
        // has finished.
        int32_t fed = 0, available = s == 0 ? image.height : 0;
        while (own.back().done < image.height) {
            if (available <= fed) available = wait_past(progress[static_cast<size_t>(s - 1)].rows, fed);
            fed = static_cast<int32_t>(std::min<int64_t>(available, int64_t{fed} + band));
            move_passes(own, fed, image.height, rows);
            const int32_t done = own.back().done;
            progress[static_cast<size_t>(s)].rows.store(done, std::memory_order_release);
            progress[static_cast<size_t>(s)].rows.notify_one();
            if (after && last) {
                const int32_t ready = done == image.height ? done : std::max(0, done - std::max(after->lag, 0));
                handed.ready.store(ready, std::memory_order_release);
                handed.ready.notify_all();
                // Once another stage takes rows, this one keeps mostly to
                // its passes, which no other thread can take over: the rows
                // it finishes go to the thread that waits for them, and it
                // takes rows only as they pile up.
                const bool helped = done < image.height && handed.joined.load(std::memory_order_relaxed) > 0;
                handed.run(*after, s, helped ? stage_band : 0);
            }
        }
        if (!after || last) return;
        handed.joined.fetch_add(1, std::memory_order_relaxed);
        // Passes done: rows as the last stage finishes them, until none is
        // left. Only while the last stage is at work: where no other thread
        // joined the loop it has not begun, and runs after this one on this
        // thread (an earlier stage never waits for a later one that has not).
        for (;;) {
            handed.run(*after, s);
            if (!handed.last_begun.load(std::memory_order_acquire)) return;
            const int32_t ready = handed.ready.load(std::memory_order_acquire);
            const int32_t taken = handed.taken.load(std::memory_order_relaxed);
            if (taken >= image.height) return;
            if (taken >= ready) wait_past(handed.ready, ready);
        }
    });
}

// Whether a blur of an image with `threads` threads takes the staged form. An
// image larger than a band streams from memory pass after pass. On one or two
// threads, bands small enough to stay in a core's own cache would spend more
// time starting and joining loops than working; stages keep their passes on
// threads of their own. Their rings are all held at once, so only while
// together they are smaller than the image.
bool takes_stages(const Image& image, float ry, int32_t threads)
{
    const size_t row_bytes = static_cast<size_t>(image.width) * 4u * sizeof(float);
    return threads <= 2 && row_bytes * static_cast<size_t>(image.height) > band_bytes &&
           3 * (int64_t{std::max(box_pass_radius(ry), 0)} + 1) <= image.height;
}

// The blur of source into image, in whichever form suits the image.
void blur(const BlurSource& source, Image& image, float rx, float ry)
{
    if (image.width <= 0 || image.height <= 0) return;
    const int32_t threads = detail::loop_threads();
    if (takes_stages(image, ry, threads)) {
        staged_blur(source, image, rx, ry, threads, stage_band);
        return;
    }
    const size_t row_bytes = static_cast<size_t>(image.width) * 4u * sizeof(float);
    banded_blur(source, image, rx, ry, static_cast<int32_t>(std::clamp<size_t>(band_bytes / row_bytes, 8, INT32_MAX)));
}

} // namespace

void box_blur(Image& image, float rx, float ry) { blur({&image}, image, rx, ry); }

void box_blur(const Image& source, Image& out, float rx, float ry) { blur({&source}, out, rx, ry); }

void box_blur(const PictureRows& source, Image& out, float rx, float ry) { blur({nullptr, &source}, out, rx, ry); }

bool box_blur_then_rows(const PictureRows& source, Image& out, float rx, float ry, int32_t lag, int32_t weight,
                        const std::function<void(int32_t)>& prepare, const std::function<void(int32_t, int32_t)>& row)
{
    const int32_t threads = detail::loop_threads();
    if (out.width <= 0 || out.height <= 0 || (box_pass_radius(rx) <= 0 && box_pass_radius(ry) <= 0) ||
        !takes_stages(out, ry, threads))
        return false;
    prepare(threads);
    const RowsAfter after{lag, weight, &row};
    staged_blur({nullptr, &source}, out, rx, ry, threads, stage_band, &after);
    return true;
}

void box_blur(Image& image, float rx, float ry, int32_t band) { banded_blur({&image}, image, rx, ry, band); }

void box_blur_staged(Image& image, float rx, float ry, int32_t stages, int32_t band)
{
    staged_blur({&image}, image, rx, ry, stages, band);
}

void box_blur_staged_then_rows(const PictureRows& source, Image& out, float rx, float ry, int32_t stages,
                               int32_t band, int32_t lag, int32_t weight,
                               const std::function<void(int32_t, int32_t)>& row)
{
    const RowsAfter after{lag, weight, &row};
    staged_blur({nullptr, &source}, out, rx, ry, stages, band, &after);
}

} // namespace brimbox
#endif // HWY_ONCE
