// The pack's one blur: three sliding-window box passes per direction, whose
// cost per pixel does not depend on the radius.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/image.h"
#include "toolkit/parallel.h"

namespace brimbox {

struct PictureRows; // toolkit/sampling.h

// Blurs all four channels in place. Pass radii are lroundf(r x 0.58); a pass
// whose radius is 0 or less is skipped. Order: H, V, H, V, H, V. On one or
// two threads an image larger than a band takes the staged form below.
//
// Every pass radius up to 2^31 - 1 gets exactly the running sum of its 2r + 1
// clamped reads added one by one, however far the window reaches past the
// ends of the line. NaN radii count as 0. A blur radius whose pass radius
// would not fit in 32 bits (above about 3.7e9 pixels, infinity included)
// takes 2^31 - 1: every radius in this toolkit is a 32-bit integer, lroundf
// itself has no result for infinity, and no parameter times a usable pixel
// scale comes near.
void box_blur(Image& image, float rx, float ry);

// The same blur of `source` into `out`, an image of the same size whose
// pixels are not read: the first pass reads the source where it would
// otherwise copy it.
void box_blur(const Image& source, Image& out, float rx, float ry);

// The same blur of a picture given row by row (a frame's bytes, say) into
// `out`, an image of its size whose pixels are not read: the first pass reads
// the rows as it goes, where a working copy of the picture would be written
// whole and read back.
void box_blur(const PictureRows& source, Image& out, float rx, float ry);

// The blur of `source` into `out` as box_blur(source, out, rx, ry) gives it,
// with row(y, place) run for every row y of out once, each as soon as that row
// and the `lag` rows below it are blurred, while they are still in the cache.
// Rows are started in order; place (below the thread count that prepare(places)
// is told first) is the thread's, and runs one row at a time, so that it can
// own scratch. Only where the blur takes the staged form (one or two threads,
// a picture larger than a band, a pass in some direction), which allocates
// all it needs before its first pass, so that row() may write to a frame that
// must not be left half written; elsewhere it does nothing and returns false.
// row() costs about `weight` passes: the thread that runs the last passes
// takes that many fewer, and the others take rows once their passes are done.
// prepare() may throw, before anything is written; row() must not.
bool box_blur_then_rows(const PictureRows& source, Image& out, float rx, float ry, int32_t lag, int32_t weight,
                        const std::function<void(int32_t)>& prepare, const std::function<void(int32_t, int32_t)>& row);

// The blur of `source` into `out`, then row(y, scratch) for every row y of
// out: within the blur where box_blur_then_rows takes them, else after the
// whole blur, rows in parallel. Each thread's scratch comes from
// make_scratch(), all of them made before the first row runs.
template <class MakeScratch, class Row>
void box_blur_with_rows(const PictureRows& source, Image& out, float rx, float ry, int32_t lag, int32_t weight,
                        const MakeScratch& make_scratch, const Row& row)
{
    std::vector<decltype(make_scratch())> own; // one for each place
    const auto make_own = [&](int32_t places) {
        own.reserve(static_cast<size_t>(places));
        for (int32_t i = 0; i < places; ++i) own.push_back(make_scratch());
    };
    if (box_blur_then_rows(source, out, rx, ry, lag, weight, make_own,
                           [&](int32_t y, int32_t place) { row(y, own[static_cast<size_t>(place)]); }))
        return;
    box_blur(source, out, rx, ry);
    parallel_for_scratch_first(out.height, make_scratch, row);
}

// The same blur with every pass moving down the image `band` rows at a time
// behind the one before it; any band gives the same bits. box_blur picks one
// whose rows stay in the cache from pass to pass.
void box_blur(Image& image, float rx, float ry, int32_t band);

// The same blur with its passes divided among `stages` threads (at most one
// per pass), each taking its passes down the image `band` rows at a time
// behind the stage before it, so that rows pass from stage to stage while
// they are in the cache; any stage count and band give the same bits. For
// few threads, where banded passes would end in a join every few rows.
void box_blur_staged(Image& image, float rx, float ry, int32_t stages, int32_t band);
// The staged form of box_blur_then_rows, with `stages` stages (places) and
// `band`.
void box_blur_staged_then_rows(const PictureRows& source, Image& out, float rx, float ry, int32_t stages,
                               int32_t band, int32_t lag, int32_t weight,
                               const std::function<void(int32_t, int32_t)>& row);

// One sliding-window pass over count pixels of 4 floats; pixel k starts at
// k x stride in src and in dst (different buffers). Edge pixels repeat outwards.
void box_blur_line(const float* src, float* dst, int32_t count, int32_t stride, int32_t radius);

// The pass radius box_blur uses for a blur radius r.
int32_t box_pass_radius(float r);

// sum + v + v + ... (times additions, each rounded to float, in order), with
// exactly the bits of that loop but at a cost that grows with the number of
// powers of two the sum passes through, not with times. The window sum of a
// wide pass adds the same edge pixel up to 2^31 times.
float add_repeatedly(float sum, float v, int64_t times);

} // namespace brimbox
