// A frame's bytes kept for bilinear sampling: every pixel beside the one below
// it, so that one sample reads its four pixels from one place. A quarter of
// the memory of a working image, so the rows a displacement reads around its
// own stay in the cache where floats would not; the floats come back exact in
// each sample, as channel_from_byte.
#pragma once

#include <cstdint>
#include <vector>

#include "framewick_brimbox.h"
#include "toolkit/image.h"

namespace brimbox {

// Pair (x, y) is pixel (x, y) then pixel (x, y + 1), each as R, G, B, A, in
// rows of width + 1 pairs. The last column and the last row repeat, which is
// how sample_bilinear holds the edge pixels, so pairs (x, y) and (x + 1, y)
// are the four pixels of a sample at (x, y), sixteen bytes in a row.
struct PixelPairs {
    int32_t width = 0;
    int32_t height = 0;
    Buffer<uint64_t> pairs;

    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(pairs.data()); }
    size_t pairs_per_row() const { return static_cast<size_t>(width) + 1u; }
};

// Pair `index` (counted along the rows) of the bytes of pairs: eight bytes a
// pair, the index widened before it is scaled.
inline const uint8_t* pair_bytes(const uint8_t* pairs, int32_t index) { return pairs + 8 * static_cast<size_t>(index); }

// The pairs of a valid frame, made in parallel. The frame is only read.
PixelPairs pixel_pairs(const HostFrame& frame);

// Whether a kernel may number every pair of a width x height frame with an
// int32, and every position is exact as a float.
bool pixel_pairs_fit_indices(int32_t width, int32_t height);

// sample_bilinear of the frame's working image at (xs[i], ys[i]) for
// i = 0..count-1, written to out as pixels (four floats each): the same bits.
void sample_points(const PixelPairs& src, const float* xs, const float* ys, int32_t count, float* out);

// Where a frame is fully opaque, in blocks: a sample that reads only pixels
// whose alpha byte is 255 has alpha exactly 1, whatever its weights, so a
// kernel may skip working it out.
struct OpaqueBlocks {
    static constexpr int32_t block_size = 16;
    int32_t across = 0, down = 0;
    // Blocks with a pixel that is not opaque, summed over the blocks above and
    // to the left: (across + 1) x (down + 1) counts.
    std::vector<int32_t> seen_before;

    // Whether pixels x0..x1, y0..y1 (within the frame) are all opaque.
    bool opaque(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        const auto at = [&](int32_t bx, int32_t by) {
            return seen_before[static_cast<size_t>(by) * static_cast<size_t>(across + 1) + static_cast<size_t>(bx)];
        };
        const int32_t bx0 = x0 / block_size, bx1 = x1 / block_size + 1;
        const int32_t by0 = y0 / block_size, by1 = y1 / block_size + 1;
        return at(bx1, by1) - at(bx0, by1) - at(bx1, by0) + at(bx0, by0) == 0;
    }
};

// The opaque blocks of a valid frame, found in parallel. The frame is only read.
OpaqueBlocks opaque_blocks(const HostFrame& frame);

// Asks for row y of the pairs (nothing outside the picture).
void prefetch_row(const PixelPairs& src, int64_t y);
// The same for the pairs of columns x0..x1-1 of row y, as far as they lie in
// the picture.
void prefetch_row(const PixelPairs& src, int64_t y, int64_t x0, int64_t x1);

} // namespace brimbox
