// Reading an image between its pixels, and resizing by area averaging.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/image.h"
#include "toolkit/parallel.h"

namespace brimbox {

// Where a position falls along one axis of an image: the two pixels to blend
// and the weight of the second. Positions outside the image hold the edge
// pixel; NaN reads as 0.
struct AxisSample {
    int32_t i0, i1;
    float f;
};

inline AxisSample axis_sample(float pos, int32_t size)
{
    const float last = static_cast<float>(size - 1);
    float c = pos >= 0.0f ? pos : 0.0f;
    c = c < last ? c : last;
    // c lies in 0..size-1 here; the second limit guards sizes beyond 2^24,
    // where size-1 may round up as a float.
    int32_t i = static_cast<int32_t>(c);
    i = i < size ? i : size - 1;
    return {i, i + 1 < size ? i + 1 : size - 1, c - static_cast<float>(i)};
}

// The bilinear blend of the four pixels that two axis samples select.
template <class Picture>
inline Rgba blend_bilinear(const Picture& image, const AxisSample& x, const AxisSample& y)
{
    const float* p00 = image.pixel(x.i0, y.i0);
    const float* p10 = image.pixel(x.i1, y.i0);
    const float* p01 = image.pixel(x.i0, y.i1);
    const float* p11 = image.pixel(x.i1, y.i1);
    float out[4];
    for (int c = 0; c < 4; ++c) {
        const float top = p00[c] + (p10[c] - p00[c]) * x.f;
        const float bottom = p01[c] + (p11[c] - p01[c]) * x.f;
        out[c] = top + (bottom - top) * y.f;
    }
    return {out[0], out[1], out[2], out[3]};
}

// axis_sample(x + offset, size) for x = 0..count-1 (the positions of a row
// shifted sideways), written to out; size at least 1.
void axis_samples_along(float offset, int32_t size, int32_t count, AxisSample* out);

// Bilinear colour at (x, y); outside the image the edge pixels extend without
// limit, and a NaN position reads as 0. The image must hold at least one pixel.
template <class Picture>
inline Rgba sample_bilinear(const Picture& image, float x, float y)
{
    return blend_bilinear(image, axis_sample(x, image.width), axis_sample(y, image.height));
}

// Many samples at once, with the vector kernels of the machine; the results
// are exactly those of sample_bilinear and blend_bilinear.
//
// sample_bilinear(src, xs[i], ys[i]) for i = 0..count-1, written to out as
// pixels (four floats each).
void sample_points(const Image& src, const float* xs, const float* ys, int32_t count, float* out);
// blend_bilinear(src, columns[i], row) for i = 0..count-1, written to out.
void sample_row(const Image& src, const AxisSample* columns, int32_t count, const AxisSample& row, float* out);

// Bilinear samples in two steps, for pictures whose output rows share source
// rows: first along each source row at every column sample, then between the
// two blended rows that a row sample selects. The bits are blend_bilinear's.
//
// Column samples two by two as blend_along_row takes them: samples 2p and
// 2p + 1 of a list, the last one standing in for a missing second.
struct ColumnPairs {
    int32_t pairs = 0;
    std::vector<int32_t> at;    // per pair: float offsets of both left-hand pixels
    // Per pair: the first weight four times, then the second four times, so
    // that one load gives a vector the weights of both samples' channels.
    std::vector<float> weights;
};
ColumnPairs column_pairs(const AxisSample* columns, int32_t count);
// For every sample of the pairs, the blend of its two pixels of `row` (left +
// (right - left) x weight), a pixel per sample: 8 floats per pair to out. A
// sample's right-hand pixel is read beside its left-hand one, so the row must
// hold one pixel more, a copy of its last (see pad_row): a sample at the last
// column blends that pixel with itself.
void blend_along_row(const float* row, const ColumnPairs& columns, float* out);
// Copies the last of `width` pixels of a row to the place after it.
inline void pad_row(float* row, int32_t width)
{
    std::copy(row + 4 * (width - 1), row + 4 * width, row + 4 * width);
}
// top + (bottom - top) x f for `floats` floats of two blended rows.
void blend_between_rows(const float* top, const float* bottom, float f, size_t floats, float* out);

// The columns that a path the same for every pixel reads in a picture
// `width` pixels wide, worked out once: for each sample k, the pixels
// 0..width-1 in runs. In a run that moves, pixel x reads columns
// at.i0 + (x - x0) and the one after, at weight at.f; in one that does not,
// every pixel reads `at`, as where positions are held at an edge.
struct PathColumns {
    struct Run {
        int32_t x0, x1;
        AxisSample at; // the columns of pixel x0
        bool moves;
    };
    int32_t count = 0;
    std::vector<float> offset_x;
    std::vector<Run> runs;      // sample k's runs are runs[first[k]] .. runs[first[k + 1] - 1]
    std::vector<int32_t> first; // count + 1 entries
};

// The columns of axis_sample(offset_x[k] + x, width), k = 0..count-1.
PathColumns path_columns(const float* offset_x, int32_t count, int32_t width);

// Rows a path's sums take at once: at most this many.
inline constexpr int32_t path_rows_most = 4;

// The sums of a path's samples for pixels x0..x1-1 of rows y0..y0+rows-1
// (rows at most path_rows_most): sample k of pixel (x, y) is
// sample_bilinear(src, offset_x[k] + x, offset_y[k] + y), with the offsets_x
// the columns were made from and src as wide as they were made for,
// multiplied by weight[k] (the weight first) unless weight is null, and the
// samples are added in order k = 0..count-1 to sums that start at 0. Written
// to sums, four floats per pixel, pixel x0 of row y0 first, row after row.
// The picture's values must differ from each other by finite amounts, as
// those of every picture made from a frame do.
void sample_path_sums(const Image& src, const PathColumns& columns, const float* offset_y, const float* weight,
                      int32_t y0, int32_t rows, int32_t x0, int32_t x1, float* sums);
// The same without weights, each sum then divided by the count.
void sample_path_means(const Image& src, const PathColumns& columns, const float* offset_y, int32_t y0, int32_t rows,
                       int32_t x0, int32_t x1, float* means);

// The widest run of pixels parallel_tile_rows hands to its body.
inline constexpr int32_t tile_row_most = 256;

// Runs body(y0, rows, x0, x1, scratch) for the runs of pixels x0..x1-1 of
// rows y0..y0+rows-1 (at most path_rows_most of them, top to bottom) of every
// tile of a width x height picture, the tiles in parallel (scratch as for
// parallel_for). Paths that cross many rows read a different source row for
// every sample: within a tile those rows stay in cache from one output row to
// the next, where whole rows of them would not.
template <class MakeScratch, class Body>
void parallel_tile_rows(int32_t width, int32_t height, MakeScratch&& make_scratch, Body&& body)
{
    constexpr int32_t tile_w = tile_row_most, tile_h = 32;
    const int32_t across = (width + tile_w - 1) / tile_w;
    const int32_t down = (height + tile_h - 1) / tile_h;
    parallel_for(across * down, make_scratch, [&](int32_t tile, auto& scratch) {
        const int32_t x0 = tile % across * tile_w, y0 = tile / across * tile_h;
        const int32_t x1 = std::min(x0 + tile_w, width), y1 = std::min(y0 + tile_h, height);
        for (int32_t y = y0; y < y1; y += path_rows_most) body(y, std::min(path_rows_most, y1 - y), x0, x1, scratch);
    });
}

// A new image of max(w, 1) x max(h, 1) pixels, each the mean of a grid of
// ceil(source/target) bilinear samples per axis over the area it covers.
Image resize_area(const Image& src, int32_t w, int32_t h);

// A picture given row by row: read(context, y0, y1, out) writes its rows
// y0..y1-1 (width x 4 floats each) one after another to out, as a working
// image would hold them. Lets a reduced copy be made straight from a frame,
// without a full-size image.
struct PictureRows {
    int32_t width, height;
    void (*read)(const void* context, int32_t y0, int32_t y1, float* out);
    const void* context;
    // Every value lies in 0..1, as a frame's bytes give them: then a bilinear
    // sample that falls on a pixel is that pixel.
    bool unit_range = false;
};

// The rows of an image, which must outlive the result.
PictureRows rows_of(const Image& image);

// resize_area of such a picture, with the same values: each output row reads
// the band of rows its samples need, on its thread.
Image resize_area(const PictureRows& src, int32_t w, int32_t h);

// resize_area of a picture given row by row, with then(row, width) run on each
// output row as soon as it is made: on the same thread and while the row is
// still in the cache, rather than in a pass of its own.
Image resize_area(const PictureRows& src, int32_t w, int32_t h,
                  const std::function<void(float* row, int32_t width)>& then);

} // namespace brimbox
