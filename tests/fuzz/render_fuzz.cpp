// Fuzz target: one render call as a careless or hostile host might make it.
//
// The input picks an effect, a frame (size, row stride, guard bytes before,
// between and after the rows, pixels), parameter values and a context. After
// the call the render contract must hold:
//   - the result is 0, 1 or 2, and 1 exactly when the frame is unusable;
//   - no byte outside the pixels changed, and on 1 and 2 no byte at all;
//   - on 0 no colour byte exceeds its alpha;
//   - the same call again, with another worker count, gives the same bytes.
// A broken rule aborts, which the fuzzer reports with the input.
//
// Input layout, one byte each unless noted (missing bytes read as 0):
//   effect index; width - 1 and height - 1 (both mod 96, the height lowered to
//   keep the area within 3072 pixels); frame shape (below);
//   stride byte; guard bytes before and after the rows (both mod 32);
//   scale, time, frame number (a number each, see read_number); flags;
//   value count (mod 9), then each value (see read_value); pixel mode (mod 4:
//   premultiplied from the input, raw from the input with colour above alpha,
//   a test picture, the input's first pixel everywhere);
//   the rest of the input is pixel bytes, repeated as needed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "framewick_brimbox.h"
#include "support/frames.h"

namespace {

// Sides of 1 to 96 pixels, but at most 3072 pixels in all: the costliest
// settings of the costliest effect (Star Filter with eight rays at full length
// takes 964 samples a pixel) then take about a second a render under the
// sanitizers, far from the 10 s after which the fuzzer reports a slow input.
constexpr int32_t largest_side = 96;
constexpr int32_t largest_area = 3072;

struct InputBytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    double raw_double()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

// Numbers that break careless arithmetic: not a number, infinities, values
// beyond float, integer and size ranges, denormals of both precisions, zeros.
double special_number(uint8_t which)
{
    const double table[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e30,
                            -1e30,
                            1e300,
                            -1e300,
                            3.5e38,
                            3e9,
                            -3e9,
                            2147483647.5,
                            std::numeric_limits<double>::denorm_min(),
                            1e-40, // a float denormal
                            -1e-40,
                            1e-30,
                            0.0,
                            -0.0,
                            0.49999999999999994,
                            0.5,
                            -0.5};
    return table[which % (sizeof table / sizeof table[0])];
}

// A context number: an ordinary one from the next byte, or a special one.
double read_number(InputBytes& in, double ordinary_step)
{
    const uint8_t kind = in.byte();
    const uint8_t b = in.byte();
    if (kind < 160) return b * ordinary_step;
    if (kind < 240) return special_number(b);
    return in.raw_double();
}

// A parameter value, from a kind byte and a value byte: in the control's
// range, at its ends or default, beyond it, special, or any bit pattern at all
// (8 more bytes).
double read_value(InputBytes& in, const ParamDesc* param)
{
    const uint8_t kind = in.byte();
    const uint8_t b = in.byte();
    if (param == nullptr) return kind % 2 ? special_number(b) : in.raw_double();
    const double span = param->max - param->min;
    switch (kind % 8) {
    case 0:
    case 1:
    case 2: return param->min + span * (b / 255.0);
    case 3: return param->default_value;
    case 4: return b % 2 ? param->max : param->min;
    case 5: {
        const double beyond = span * (1 + b / 16.0);
        return kind & 0x80 ? param->max + beyond : param->min - beyond;
    }
    case 6: return special_number(b);
    default: return in.raw_double();
    }
}

struct Layout {
    HostFrame frame{}; // as the host passes it; each call sets the pixels
    bool usable = false;
    bool null_frame = false;
    bool null_pixels = false;
    // The buffer: `first_pixel` guard bytes, then `height` rows `stride` bytes
    // apart whose first 4 x `width` bytes are pixels, then guard bytes after
    // the pixels of the last row.
    size_t first_pixel = 0;
    int32_t width = 0, height = 0, stride = 0;
    size_t buffer_size = 0;

    bool is_pixel(size_t i) const
    {
        if (!usable || i < first_pixel) return false;
        const size_t offset = i - first_pixel;
        const size_t row = offset / static_cast<size_t>(stride);
        return row < static_cast<size_t>(height) && offset % static_cast<size_t>(stride) < 4u * width;
    }
};

// Frame shapes 0 to 7 are unusable in every way a host can get one wrong; the
// rest are usable frames with 0 to 39 bytes of row padding.
Layout read_layout(InputBytes& in)
{
    Layout l;
    const int32_t w = 1 + in.byte() % largest_side;
    const int32_t h = std::min(1 + in.byte() % largest_side, largest_area / w);
    const uint8_t shape = in.byte() % 16;
    const uint8_t stride_byte = in.byte();
    const size_t before = in.byte() % 32, after = in.byte() % 32;

    int32_t width = w, height = h, stride = 4 * w + stride_byte % 40;
    switch (shape) {
    case 0: l.null_frame = true; break;
    case 1: l.null_pixels = true; break;
    case 2: width = -(stride_byte % 3); break;
    case 3: height = -(stride_byte % 3); break;
    case 4: stride = 4 * w - 1 - stride_byte % (4 * w); break;
    case 5: stride = -stride; break;
    case 6: width = 0x40000000 + stride_byte; stride = 4 * w; break; // 4 x width overflows
    case 7: width = 0x7fffffff - stride_byte; stride = 0x7fffffff; break;
    default: l.usable = true;
    }
    // Unusable frames still point at a buffer of the small frame, so that a
    // wrongly accepted one shows as an access beyond it.
    l.first_pixel = before;
    l.width = l.usable ? width : w;
    l.height = l.usable ? height : h;
    l.stride = l.usable ? stride : 4 * w;
    // The last row ends after its pixels: the buffer need not hold its padding.
    l.buffer_size = before + static_cast<size_t>(l.height - 1) * l.stride + 4u * l.width + after;
    l.frame = HostFrame{nullptr, width, height, stride, 0};
    return l;
}

void fill_pixels(const Layout& l, uint8_t mode, const uint8_t* rest, size_t rest_size, std::vector<uint8_t>& buffer)
{
    testing_support::TestFrame picture;
    if (mode == 2) picture = testing_support::test_picture(l.width, l.height);
    size_t next = 0;
    auto source = [&] { return rest_size != 0 ? rest[next++ % rest_size] : static_cast<uint8_t>(next++ * 29u); };
    for (int32_t y = 0; y < l.height; ++y)
        for (int32_t x = 0; x < l.width; ++x) {
            uint8_t* p = buffer.data() + l.first_pixel + static_cast<size_t>(y) * l.stride + 4u * x;
            if (mode == 2) {
                std::memcpy(p, picture.px(x, y), 4);
                continue;
            }
            for (int c = 0; c < 4; ++c) p[c] = source();
            if (mode == 0) // valid premultiplied data: colour at most alpha
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * p[3] / 255);
            // mode 1 keeps colour above alpha; mode 3 repeats the first pixel
            if (mode == 3 && (x | y) != 0) std::memcpy(p, buffer.data() + l.first_pixel, 4);
        }
}

[[noreturn]] void broken(const char* rule, const EffectDesc& effect, int32_t result)
{
    std::fprintf(stderr, "render contract broken by %s (result %d): %s\n", effect.id, result, rule);
    std::abort();
}

struct Call {
    const EffectDesc& effect;
    const Layout& layout;
    const double* values;
    int32_t count;
    const RenderContext* ctx;

    int32_t run(std::vector<uint8_t>& buffer, int threads) const
    {
        HostFrame frame = layout.frame;
        frame.pixels = layout.null_pixels ? nullptr : buffer.data() + layout.first_pixel;
        return testing_support::render_host_frame_with_threads(effect.render, layout.null_frame ? nullptr : &frame,
                                                               values, count, ctx, threads);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr) std::abort();
    InputBytes in{data, size};
    const EffectDesc& effect = info->effects[in.byte() % info->effect_count];
    const Layout layout = read_layout(in);
    RenderContext ctx{};
    ctx.scale = read_number(in, 1.0 / 32);
    ctx.time = read_number(in, 0.37);
    ctx.frame_number = read_number(in, 1.0);
    const uint8_t flags = in.byte();
    const int32_t count = in.byte() % 9;
    std::vector<double> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) values[i] = read_value(in, i < effect.param_count ? &effect.params[i] : nullptr);
    const uint8_t pixel_mode = in.byte() % 4;

    std::vector<uint8_t> original(layout.buffer_size);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(0xA5 ^ (i * 13));
    fill_pixels(layout, pixel_mode, data + in.pos, size - std::min(size, in.pos), original);

    // The host may pass no array with no values, and should always pass a
    // context; a null one reads as scale 1 at time 0.
    const Call call{effect, layout, count == 0 && (flags & 1) ? nullptr : values.data(), count,
                    (flags & 0x3e) == 0x3e ? nullptr : &ctx};

    std::vector<uint8_t> buffer = original;
    const int threads = 1 + (flags >> 6) % 3;
    const int32_t result = call.run(buffer, threads);
    if (result < 0 || result > 2) broken("result outside 0, 1, 2", effect, result);
    if ((result == 1) != !layout.usable) broken("result 1 exactly for unusable frames", effect, result);
    for (size_t i = 0; i < buffer.size(); ++i)
        if (buffer[i] != original[i] && (result != 0 || !layout.is_pixel(i)))
            broken(result == 0 ? "byte outside the pixels changed" : "frame changed on result 1 or 2", effect, result);
    if (result == 0)
        for (int32_t y = 0; y < layout.height; ++y)
            for (int32_t x = 0; x < layout.width; ++x) {
                const uint8_t* p = buffer.data() + layout.first_pixel + static_cast<size_t>(y) * layout.stride + 4u * x;
                if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) broken("colour above alpha", effect, result);
            }

    std::vector<uint8_t> again = original;
    const int32_t again_result = call.run(again, threads == 1 ? 2 : 1);
    if (again_result != result || again != buffer) broken("the same call again gave other bytes", effect, result);
    return 0;
}
