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
    std::vector<AxisSample> reads;
    float th;
    int32_t down;
    bool mirrored;
    float gap;
    // The frame's rows in the order they are made: by the row of the reduced
    // copy they read, so that the tiles below one another, which read the
    // same rows, take them while they are in the cache. At large sizes the
    // copy no longer fits, and made top to bottom it was read once per row
    // of tiles.
    std::vector<int32_t> order;

    // Output row y, as working floats.
    void row(int32_t y, float* out) const
    {
        const TilePlace place = place_in_tile(y, th, down, mirrored);
        const auto width = static_cast<int32_t>(columns.size());
        sample_row(small, reads.data(), width, small_row(place), out);
        if (!(gap > 0.0f)) return;
        const float half_gap = gap * 0.5f;
        const float row_border = std::min(place.before, place.after);
        for (int32_t x = 0; x < width; ++x) {
            const TilePlace& column = columns[static_cast<size_t>(x)];
            const float border = std::min(std::min(column.before, column.after), row_border);
            if (!(border >= half_gap)) out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = 0.0f;
        }
    }

    AxisSample small_row(const TilePlace& place) const
    {
        return axis_sample(static_cast<float>(small.height) * place.fraction - 0.5f, small.height);
    }
};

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
    TiledRows rows{std::move(small), std::move(columns), std::move(reads), th, s.down, s.mirrored, s.gap, {}};
    std::vector<std::pair<int32_t, int32_t>> by_read(static_cast<size_t>(frame.height));
    for (int32_t y = 0; y < frame.height; ++y)
        by_read[static_cast<size_t>(y)] = {rows.small_row(place_in_tile(y, th, s.down, s.mirrored)).i0, y};
    std::sort(by_read.begin(), by_read.end());
    rows.order.resize(by_read.size());
    for (size_t i = 0; i < by_read.size(); ++i) rows.order[i] = by_read[i].second;
    return rows;
}

// Each row straight to the frame's bytes, in the rows' order.
void tile_rows(const HostFrame& frame, const TiledRows& rows)
{
    const size_t row_floats = static_cast<size_t>(frame.width) * 4u;
    parallel_for_scratch_first(
        frame.height, [&] { return FloatBuffer(row_floats, false); },
        [&](int32_t i, FloatBuffer& out) {
            const int32_t y = rows.order[static_cast<size_t>(i)];
            rows.row(y, out.data());
            pixels_to_bytes(out.data(), frame_row(frame, y), frame.width);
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
