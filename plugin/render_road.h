// What every render entry does around its effect: read the parameters, check
// the frame, convert it to a working image, run the effect, write it back and
// return the result code. Written once here; each effect supplies only its
// parameter table, how its working values are read and its body.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "framewick_brimbox.h"
#include "plugin/pixel_pairs.h"
#include "toolkit/image.h"
#include "toolkit/sampling.h"

namespace brimbox {

// Reads parameter i as the host passed it, or the table default when the host
// passed fewer values, through the shared conversions. Every value is first
// rounded to single precision, so a built-in default goes through exactly the
// same arithmetic as the same value passed by the host.
class ParamReader {
public:
    ParamReader(std::span<const ParamDesc> params, const double* values, int32_t count,
                const RenderContext* ctx);

    // The value as a float, unconverted: multiples, seconds and plain numbers.
    float number(int i) const;
    // "%": value x 0.01.
    float percent(int i) const { return number(i) * 0.01f; }
    // "px": value x the context's pixel scale.
    float pixels(int i) const { return number(i) * scale(); }
    // "°" used as a direction or rotation: radians.
    float angle(int i) const { return number(i) * 0.0174532942f; }
    // "°" used as a hue: kept in degrees.
    float hue(int i) const { return number(i); }
    // A switch: on at 0.5 and above (NaN is off).
    bool on(int i) const { return number(i) >= 0.5f; }
    // Counts and choices: nearest integer, halves away from zero; NaN gives 0 and
    // huge values saturate. Effects clamp to their own ranges.
    int32_t count(int i) const { return round_to_int(number(i)); }

    // The context. A null context (a host error) reads as scale 1, time 0, frame 0.
    float scale() const { return to_float(ctx_.scale); }
    double time() const { return ctx_.time; }
    double frame_number() const { return ctx_.frame_number; }

private:
    std::span<const ParamDesc> params_;
    const double* values_;
    int32_t count_;
    RenderContext ctx_;
};

bool frame_is_valid(const HostFrame* frame);
// The first byte of row y of the frame.
inline uint8_t* frame_row(const HostFrame& frame, int32_t y)
{
    return frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride;
}
Image image_from_frame(const HostFrame& frame);
// The caller guarantees that image and frame have the same size.
void image_to_frame(const Image& image, const HostFrame& frame);

// A frame byte as a working value: byte x the float nearest 1/255, so that 255
// gives exactly 1. Vector kernels that read bytes multiply by the same factor.
inline constexpr float channel_per_byte = 0.00392156886f;
inline float channel_from_byte(int32_t byte) { return static_cast<float>(byte) * channel_per_byte; }

// The byte a value of the fused per-pixel road (below) came from: its op sees
// exactly channel_from_byte(b), and x 255 + 0.5 truncated gives b back. Lets a
// per-pixel effect look up per-frame tables indexed by bytes.
inline int32_t byte_of_channel(float v) { return static_cast<int32_t>(v * 255.0f + 0.5f); }

// The two halves of the frame exchange on one run of `count` pixels: host
// bytes (B, G, R, A) to working floats (r, g, b, a), and back with the clamp
// and the limit of colour to alpha.
void pixels_from_bytes(const uint8_t* bytes, float* pixels, int32_t count);
void pixels_to_bytes(const float* pixels, uint8_t* bytes, int32_t count);

// The alpha alone of a run of host bytes, as pixels_from_bytes gives it: for
// an effect that reads a row's alpha from the frame before writing the row.
void alpha_from_bytes(const uint8_t* bytes, float* alpha, int32_t count);

// The frame's rows as the working floats image_from_frame would give, for
// reading without a working image. The frame must outlive the result.
PictureRows rows_of(const HostFrame& frame);

// A copy of the frame's bytes, rows one after another without padding, for an
// effect whose rows read other rows of the picture after their places in the
// frame may hold output. A quarter of the memory of a working image.
struct FrameBytes {
    int32_t width = 0;
    Buffer<uint8_t> bytes;

    const uint8_t* row(int32_t y) const
    {
        return bytes.data() + static_cast<size_t>(y) * 4u * static_cast<size_t>(width);
    }
};

FrameBytes copy_frame_bytes(const HostFrame& frame);

// One row of the road below: its `width` pixels go from bytes to the working
// floats, through op(px, x) and back to bytes, a stack-sized run at a time.
template <class Op>
void pixel_row_in_place(uint8_t* row, int32_t width, Op& op)
{
    constexpr int32_t run_pixels = 128;
    float run[4 * run_pixels];
    for (int32_t x0 = 0; x0 < width; x0 += run_pixels) {
        const int32_t count = width - x0 < run_pixels ? width - x0 : run_pixels;
        pixels_from_bytes(row + 4 * x0, run, count);
        for (int32_t i = 0; i < count; ++i) op(run + 4 * i, x0 + i);
        pixels_to_bytes(run, row + 4 * x0, count);
    }
}

// The road of an effect whose every pixel depends only on itself and where it
// lies: make_row_op(y) gives row y's op(px, x), which changes the four
// premultiplied floats at px in place. Each row goes from bytes to the same
// floats, through op and back to bytes, so no working image is made and
// nothing is allocated: the frame cannot be left half written.
template <class MakeRowOp>
void pixels_in_place(const HostFrame& frame, const MakeRowOp& make_row_op)
{
    parallel_for(frame.height, [&](int32_t y) {
        auto op = make_row_op(y);
        pixel_row_in_place(frame_row(frame, y), frame.width, op);
    });
}

// The same road for an effect whose vector kernels convert the bytes
// themselves: row(bytes, width, y) does the whole of row y, exactly as
// pixel_row_in_place would with the effect's op.
template <class Row>
struct ByteRows {
    Row row;
};

template <class Row>
ByteRows<Row> byte_rows(Row row)
{
    return {std::move(row)};
}

template <class Row>
void pixels_in_place(const HostFrame& frame, const ByteRows<Row>& rows)
{
    parallel_for(frame.height, [&](int32_t y) {
        rows.row(frame_row(frame, y), frame.width, y);
    });
}

// The road of an effect that makes its picture anew tile by tile: the frame
// in tiles of tile_w x tile_h pixels (the last ones cut short), the tiles in
// parallel, left to right and then down. row(y, x0, x1, out, state) writes
// pixels x0..x1-1 of row y of a tile, premultiplied, to out ((x1 - x0) x 4
// floats), and they go straight to the frame's bytes while they are in the
// cache; a tile's rows come top to bottom on one thread. make_state() gives
// every thread the working space it needs beside the row, before the first
// row is written.
template <class MakeState, class Row>
void tiles_to_frame_with(const HostFrame& frame, int32_t tile_w, int32_t tile_h, const MakeState& make_state,
                         const Row& row)
{
    using State = decltype(make_state());
    struct Scratch {
        FloatBuffer floats;
        State state;
    };
    const int32_t across = (frame.width + tile_w - 1) / tile_w;
    const int32_t down = (frame.height + tile_h - 1) / tile_h;
    parallel_for_scratch_first(
        across * down, [&] { return Scratch{FloatBuffer(4 * static_cast<size_t>(tile_w), false), make_state()}; },
        [&](int32_t tile, Scratch& t) {
            const int32_t x0 = tile % across * tile_w, y0 = tile / across * tile_h;
            const int32_t x1 = std::min(x0 + tile_w, frame.width), y1 = std::min(y0 + tile_h, frame.height);
            for (int32_t y = y0; y < y1; ++y) {
                row(y, x0, x1, t.floats.data(), t.state);
                pixels_to_bytes(t.floats.data(), frame_row(frame, y) + 4 * static_cast<size_t>(x0), x1 - x0);
            }
        });
}

// The road of an effect that makes each row of its picture anew (from a
// working copy of the frame, say): row(y, out, state) writes row y's
// premultiplied floats to out (width x 4 floats), as tiles_to_frame_with with
// every row a tile.
template <class MakeState, class Row>
void rows_to_frame_with(const HostFrame& frame, const MakeState& make_state, const Row& row)
{
    tiles_to_frame_with(frame, frame.width, 1, make_state,
                        [&](int32_t y, int32_t, int32_t, float* out, auto& state) { row(y, out, state); });
}

// rows_in_place for an effect that needs working space of its own for each
// row (a line to sort, the sites around the row): row(y, floats, state)
// changes row y's premultiplied floats in place, with state as above.
template <class MakeState, class Row>
void rows_in_place_with(const HostFrame& frame, const MakeState& make_state, const Row& row)
{
    rows_to_frame_with(frame, make_state, [&](int32_t y, float* floats, auto& state) {
        pixels_from_bytes(frame_row(frame, y), floats, frame.width);
        row(y, floats, state);
    });
}

// The road of an effect whose every row depends only on the same row of the
// picture: make_row_op(y) gives row y's op, either op(source, out), which
// reads the row's premultiplied floats at source and writes the new ones to
// out (both width x 4 floats; it may change source), or op(row), which
// changes them where they are. Each row goes from bytes to floats, through op
// and back to bytes, with no working image; every thread's rows are allocated
// before the first row is written, so the frame cannot be left half written.
template <class MakeRowOp>
void rows_in_place(const HostFrame& frame, const MakeRowOp& make_row_op)
{
    using RowOp = decltype(make_row_op(0));
    if constexpr (std::is_invocable_v<const RowOp&, float*>) {
        rows_in_place_with(frame, [] { return NoScratch{}; },
                           [&](int32_t y, float* row, NoScratch&) { make_row_op(y)(row); });
    } else {
        const size_t row_floats = static_cast<size_t>(frame.width) * 4u;
        rows_to_frame_with(frame, [&] { return FloatBuffer(row_floats, false); },
                           [&](int32_t y, float* out, FloatBuffer& source) {
                               pixels_from_bytes(frame_row(frame, y), source.data(), frame.width);
                               make_row_op(y)(source.data(), out);
                           });
    }
}

template <class Settings>
using ReadSettings = Settings (*)(const ParamReader&);
template <class Settings>
using RunEffect = void (*)(Image&, const Settings&);

// Runs an effect on a host frame. Nothing escapes towards the host: running out
// of memory anywhere (also inside a parallel loop) releases what the call
// allocated and returns FRAMEWICK_RENDER_NOT_WRITTEN with the frame untouched.
template <class Settings>
int32_t render_effect(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx,
                      std::span<const ParamDesc> params, ReadSettings<Settings> read,
                      RunEffect<Settings> run) noexcept
{
    try {
        const Settings settings = read(ParamReader(params, values, count, ctx));
        if (!frame_is_valid(frame)) return FRAMEWICK_RENDER_UNUSABLE_FRAME;
        const RenderTurn turn;
        Image image = image_from_frame(*frame);
        run(image, settings);
        if (image.width != frame->width || image.height != frame->height) return FRAMEWICK_RENDER_NOT_WRITTEN;
        image_to_frame(image, *frame);
        return FRAMEWICK_RENDER_OK;
    } catch (...) {
        return FRAMEWICK_RENDER_NOT_WRITTEN;
    }
}

// The road of an effect that works in the frame itself: prepare(settings,
// frame) works out what the frame needs once (it may read the frame and
// allocate images and tables; a failure there leaves the frame untouched) and
// returns what `road` takes: the make_row_op of pixels_in_place (or its
// byte_rows) or of rows_in_place.
template <class Settings, class Prepare, class Road>
int32_t render_in_frame(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx,
                        std::span<const ParamDesc> params, ReadSettings<Settings> read, const Prepare& prepare,
                        const Road& road) noexcept
{
    try {
        const Settings settings = read(ParamReader(params, values, count, ctx));
        if (!frame_is_valid(frame)) return FRAMEWICK_RENDER_UNUSABLE_FRAME;
        const RenderTurn turn;
        road(*frame, prepare(settings, *frame));
        return FRAMEWICK_RENDER_OK;
    } catch (...) {
        return FRAMEWICK_RENDER_NOT_WRITTEN;
    }
}

// prepare(settings, frame) for a prepare that needs only the frame's size.
template <auto prepare>
constexpr auto sized = [](const auto& settings, const HostFrame& frame) {
    return prepare(settings, frame.width, frame.height);
};

// An effect's render entry, for its descriptor: render_effect with the effect's
// controls table, settings reader and body.
template <const auto& controls, auto read, auto run>
int32_t render_entry(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx) noexcept
{
    return render_effect(frame, values, count, ctx, controls, read, run);
}

// The render entry of a per-pixel effect: pixels_in_place with its controls
// table, settings reader and prepare.
template <const auto& controls, auto read, auto prepare>
int32_t pixels_entry(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read, sized<prepare>,
                           [](const HostFrame& f, const auto& rows) { pixels_in_place(f, rows); });
}

// The render entry of an effect that works row by row: rows_in_place with its
// controls table, settings reader and prepare.
template <const auto& controls, auto read, auto prepare>
int32_t rows_entry(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read, sized<prepare>,
                           [](const HostFrame& f, const auto& rows) { rows_in_place(f, rows); });
}

// What an effect works from when every row it writes reads the picture far
// from that row (a displacement, a path): the picture made from the frame
// before any row is written, and the effect's settings.
template <class Picture, class Settings>
struct PictureFrame {
    Picture picture;
    Settings s;
};

// The render entry of such an effect: make_picture(frame) gives the picture
// (a working copy, image_from_frame, or the pixel pairs of samplers that read
// bytes, pixel_pairs), and rows(frame, picture_frame) writes every row of the
// frame from it, the frame's own bytes no longer read.
template <auto make_picture, const auto& controls, auto read, auto rows>
int32_t picture_rows_entry(const HostFrame* frame, const double* values, int32_t count,
                           const RenderContext* ctx) noexcept
{
    using Settings = decltype(read(std::declval<const ParamReader&>()));
    using Frame = PictureFrame<decltype(make_picture(std::declval<const HostFrame&>())), Settings>;
    return render_in_frame(frame, values, count, ctx, controls, read,
                           [](const Settings& s, const HostFrame& f) { return Frame{make_picture(f), s}; }, rows);
}

template <class Settings>
using SourceFrame = PictureFrame<Image, Settings>;
template <class Settings>
using PairsFrame = PictureFrame<PixelPairs, Settings>;

// The render entry of an effect that reads the whole frame before it writes a
// row (one that works from a reduced copy, say): rows_in_place with the
// make_row_op that prepare(settings, frame) gives.
template <const auto& controls, auto read, auto prepare>
int32_t frame_rows_entry(const HostFrame* frame, const double* values, int32_t count,
                         const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read, prepare,
                           [](const HostFrame& f, const auto& rows) { rows_in_place(f, rows); });
}

} // namespace brimbox
