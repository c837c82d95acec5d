// Routines shared by the painterly effects: an edge-keeping smoothing filter
// and an edge detector.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "toolkit/image.h"

namespace brimbox {

// Summed-area tables of a picture's quantised colour and luma. Entry (i, j) of
// a table (row stride width + 1) holds the sum over all pixels with x < i and
// y < j; row 0 and column 0 are zero. Quantities are 0..255 per pixel (luma
// squared 0..65025).
//
// Sum is the entry type of the colour and luma tables: 32 bits hold up to
// 16,843,009 pixels of 255, so larger pictures use 64-bit entries (the sums,
// and so the results, are the same either way). Luma squared is always 64-bit.
template <class Sum>
struct IntegralTables {
    int32_t width = 0;
    int32_t height = 0;
    Buffer<Sum> red, green, blue, luma;
    Buffer<uint64_t> luma_squared;
};

// The largest picture whose colour and luma sums fit 32-bit entries.
constexpr int64_t narrow_table_pixel_limit = 16843009; // 0xFFFFFFFF / 255

// Builds the five tables of image on the calling thread.
template <class Sum>
IntegralTables<Sum> build_integral_tables(const Image& image);

// Sum of a table over columns x0..x1 and rows y0..y1 (inclusive, inside the
// picture), in double precision: ((D - C) - B) + A.
template <class Sum>
inline double box_sum(const Sum* table, int32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const size_t stride = static_cast<size_t>(width) + 1u;
    const size_t top = static_cast<size_t>(y0) * stride;
    const size_t bottom = (static_cast<size_t>(y1) + 1u) * stride;
    const double d = static_cast<double>(table[bottom + static_cast<size_t>(x1) + 1u]);
    const double c = static_cast<double>(table[top + static_cast<size_t>(x1) + 1u]);
    const double b = static_cast<double>(table[bottom + static_cast<size_t>(x0)]);
    const double a = static_cast<double>(table[top + static_cast<size_t>(x0)]);
    return ((d - c) - b) + a;
}

// Work on a finished row y of the image, done by the thread that wrote it
// while the row is still in its cache.
using RowFinish = std::function<void(int32_t y)>;

// Kuwahara-style smoothing: each pixel takes the mean colour of the four
// (radius + 1)-square quadrants that meet at it, weighted by the inverse
// fourth power of each quadrant's luma variance, so the calmest quadrant wins
// and edges stay sharp. Cost per pixel hardly depends on the radius. A radius
// below 1 leaves the image untouched. Colour is limited to each pixel's alpha.
// `finish`, if given, runs on every row once it is smoothed (also where the
// radius left it as it was).
void kuwahara_smooth(Image& image, int32_t radius, const RowFinish& finish = {});

// kuwahara_smooth with each radius in turn (Oil Paint's two strokes), each
// pass quantising its result for the next as it writes it; `finish` runs on
// the rows of the last pass.
void kuwahara_smooth(Image& image, std::span<const int32_t> radii, const RowFinish& finish = {});

// The smoothing straight from the five summed-area tables, with a chosen entry
// type for the colour and luma tables (uint32_t or uint64_t): the plain form.
// kuwahara_smooth gives the same bits faster, and uses this form for radii
// whose rectangles are too large for its 32-bit sums.
template <class Sum>
void kuwahara_smooth_with(Image& image, int32_t radius, const RowFinish& finish = {});

// Sobel gradient magnitude of the premultiplied luma, border pixels repeated
// outwards; one float per pixel, row-major. Not normalised (0 .. 2 sqrt 5 for
// channels in 0..1).
FloatBuffer edge_magnitude(const Image& image);

// edge_magnitude one row at a time, for a pass that uses each row at once
// instead of keeping the whole map: one object per thread, which keeps the
// luma of the rows around the one it was last asked for.
class EdgeRows {
public:
    // Rows of `image`, which must outlive this object and stay unchanged.
    explicit EdgeRows(const Image& image);

    // The edge values of row y into out (width floats).
    void row(int32_t y, float* out);

    // Floats to allocate for a row handed to row(): the width, with room for
    // whole vectors.
    static size_t row_floats(int32_t width);

private:
    const float* luma_of(int32_t y);

    const Image& image_;
    Buffer<float> lumas_;  // three rows, each row_floats long
    int32_t held_[3];      // the image row each of them holds, or -1
};

} // namespace brimbox
