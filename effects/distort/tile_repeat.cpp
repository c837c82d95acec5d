// Tile Repeat.
#include <algorithm>
#include <utility>
#include <vector>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Across, Down, Mirrored, Gap, ControlCount };

constexpr ParamDesc controls[] = {
    {"across", "Across", 1, 12, 3, 1, unit_none},
    {"down", "Down", 1, 12, 3, 1, unit_none},
    {"mirrored", "Mirrored", 0, 1, 1, 1, unit_none},
    {"gap", "Gap", 0, 40, 0, 1, unit_pixels},
};
static_assert(std::size(controls) == ControlCount);

struct TileRepeat {
    int32_t across, down; // tiles, 1..12 each
    bool mirrored;
    float gap; // pixels of black between tiles; half of it at the picture's edge
};

TileRepeat read_tile_repeat(const ParamReader& p)
{
    return {std::clamp(p.count(Across), 1, 12), std::clamp(p.count(Down), 1, 12), p.on(Mirrored), p.pixels(Gap)};
}

// Where pixel i of a row (or column) falls among tiles `size` pixels long.
struct TilePlace {
    int32_t tile;
    float before, after; // distances to the tile's borders
    float fraction;      // position inside the tile, 0..1, flipped in mirrored odd tiles
};

TilePlace place_in_tile(int32_t i, float size, int32_t tiles, bool mirrored)
{
    const float at = static_cast<float>(i);
    const int32_t tile = std::min(trunc_to_int(at / size), tiles - 1);
    const float before = at - size * static_cast<float>(tile);
    const float after = static_cast<float>(tile + 1) * size - at;
    float fraction = before / size;
    // Every second tile flipped, so that neighbours meet without a jump.
    if (mirrored && tile % 2 == 1) fraction = 1.0f - fraction;
    return {tile, before, after, fraction};
}

// The tiles of the reduced copy, row by row; the frame's own rows are not read.
struct TiledRows {
    Image small;
    std::vector<TilePlace> columns;
    ColumnPairs reads; // where each column reads the reduced copy
    float th;
    int32_t down;
    bool mirrored;
    float gap;
    // The frame's rows in the order they are made: by the row of the reduced
    // copy they read, so that the rows of the tiles below one another, which
    // read the same rows, follow each other. Each thread then blends a row of
    // the copy along the frame's columns once for all the frame rows that read
    // it, rather than once per frame row.
    std::vector<int32_t> order;

    AxisSample small_row(const TilePlace& place) const
    {
        return axis_sample(static_cast<float>(small.height) * place.fraction - 0.5f, small.height);
    }
};

// A thread's working rows: a run of the frame row being made, a row of the
// reduced copy as blend_along_row reads it, and the rows of the copy last
// blended along the frame's columns, row r in slot r % 2 (a frame row reads
// two neighbouring rows, or the last one twice).
struct TileScratch {
    FloatBuffer run;
    FloatBuffer small_row;
    FloatBuffer blended[2];
    int32_t held[2] = {-1, -1};
};

// Pixels of a frame row made at a time, and written to the frame while they
// are in the L1 cache.
constexpr int32_t run_pixels = 256;

TileScratch tile_scratch(const TiledRows& rows)
{
    const size_t floats = 8 * static_cast<size_t>(rows.reads.pairs);
    return {FloatBuffer(4 * run_pixels, false), FloatBuffer(4 * static_cast<size_t>(rows.small.width) + 4, false),
            {FloatBuffer(floats, false), FloatBuffer(floats, false)}};
}

// Frame row y, straight to the frame's bytes.
void tile_row(const TiledRows& rows, int32_t y, TileScratch& t, uint8_t* bytes)
{
    const TilePlace place = place_in_tile(y, rows.th, rows.down, rows.mirrored);
    const AxisSample at = rows.small_row(place);
    const auto blended = [&](int32_t r) -> const float* {
        const auto slot = static_cast<size_t>(r % 2);
        if (t.held[slot] != r) {
            // A column that reads the copy's last pixel does so at weight 0,
            // and any finite pixel after it, such as the next row's first,
            // then leaves its value as the pad would: the copy's values come
            // from a frame, so none is a NaN, an infinity or -0. Only the
            // last row, which has nothing after it, needs its pad.
            const float* row = rows.small.row(r);
            if (r == rows.small.height - 1) {
                std::copy(row, rows.small.row(r + 1), t.small_row.data());
                pad_row(t.small_row.data(), rows.small.width);
                row = t.small_row.data();
            }
            blend_along_row(row, rows.reads, t.blended[slot].data());
            t.held[slot] = r;
        }
        return t.blended[slot].data();
    };
    const float* top = blended(at.i0);
    const float* bottom = blended(at.i1);
    const auto width = static_cast<int32_t>(rows.columns.size());
    const float half_gap = rows.gap * 0.5f;
    const float row_border = std::min(place.before, place.after);
    float* out = t.run.data();
    for (int32_t x0 = 0; x0 < width; x0 += run_pixels) {
        const int32_t count = std::min(run_pixels, width - x0);
        blend_between_rows(top + 4 * x0, bottom + 4 * x0, at.f, 4 * static_cast<size_t>(count), out);
        if (rows.gap > 0.0f)
            for (int32_t i = 0; i < count; ++i) {
                const TilePlace& column = rows.columns[static_cast<size_t>(x0 + i)];
                const float border = std::min(std::min(column.before, column.after), row_border);
                if (!(border >= half_gap)) out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 0.0f;
            }
        pixels_to_bytes(out, bytes + 4 * x0, count);
    }
}

TiledRows tile_frame(const TileRepeat& s, const HostFrame& frame)
{
    Image small = resize_area(rows_of(frame), std::max(frame.width / s.across, 1), std::max(frame.height / s.down, 1));
    const float tw = static_cast<float>(frame.width) / static_cast<float>(s.across);
    const float th = static_cast<float>(frame.height) / static_cast<float>(s.down);
    const float small_w = static_cast<float>(small.width);
    // Each column's place in its tile and where it reads the reduced copy,
    // worked out once per frame.
    std::vector<TilePlace> columns(static_cast<size_t>(frame.width));
    std::vector<AxisSample> reads(static_cast<size_t>(frame.width));
    for (int32_t x = 0; x < frame.width; ++x) {
        const TilePlace column = place_in_tile(x, tw, s.across, s.mirrored);
        columns[static_cast<size_t>(x)] = column;
        reads[static_cast<size_t>(x)] = axis_sample(small_w * column.fraction - 0.5f, small.width);
    }
    TiledRows rows{std::move(small), std::move(columns), column_pairs(reads.data(), frame.width),
                   th, s.down, s.mirrored, s.gap, {}};
    std::vector<std::pair<int32_t, int32_t>> by_read(static_cast<size_t>(frame.height));
    for (int32_t y = 0; y < frame.height; ++y)
        by_read[static_cast<size_t>(y)] = {rows.small_row(place_in_tile(y, th, s.down, s.mirrored)).i0, y};
    std::sort(by_read.begin(), by_read.end());
    rows.order.resize(by_read.size());
    for (size_t i = 0; i < by_read.size(); ++i) rows.order[i] = by_read[i].second;
    return rows;
}

// Every row, in the rows' order.
void tile_rows(const HostFrame& frame, const TiledRows& rows)
{
    parallel_for_scratch_first(
        frame.height, [&] { return tile_scratch(rows); },
        [&](int32_t i, TileScratch& t) {
            const int32_t y = rows.order[static_cast<size_t>(i)];
            tile_row(rows, y, t, frame_row(frame, y));
        });
}

int32_t render_tile_repeat(const HostFrame* frame, const double* values, int32_t count,
                           const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read_tile_repeat, tile_frame, tile_rows);
}

} // namespace

constinit const EffectDesc effect::tile_repeat = describe(
    "tile_repeat", "Tile Repeat", category_distort,
    "The picture several times side by side, mirrored so that the copies meet.",
    controls, Timing::Still, render_tile_repeat);

} // namespace brimbox
