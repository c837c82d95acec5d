#include "png_file.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

#include "failure.h"
#include "files.h"

namespace brimbox_cli {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using PngContext = std::unique_ptr<spng_ctx, ContextDeleter>;

// The library's frames are addressed with 32-bit strides, and a picture
// beyond this is a damaged header far more often than a real one.
constexpr uint32_t largest_side = 32768;
// Ancillary chunks are skipped, but a forged length must not make spng buffer gigabytes.
constexpr size_t largest_chunk = size_t{64} << 20;

} // namespace

Frame decode_png(const std::vector<uint8_t>& bytes, const std::string& name)
{
    PngContext ctx(spng_ctx_new(0));
    if (!ctx) throw Failure(exit_other, "out of memory reading " + name);
    auto check = [&](int error) {
        if (error != 0) throw Failure(exit_input, name + " is not a readable PNG file: " + spng_strerror(error));
    };
    check(spng_set_image_limits(ctx.get(), largest_side, largest_side));
    check(spng_set_chunk_limits(ctx.get(), largest_chunk, largest_chunk));
    check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()));
    spng_ihdr header{};
    check(spng_get_ihdr(ctx.get(), &header));

    // 16-bit samples are decoded as such and reduced with the premultiply, so
    // they are rounded once instead of truncated to 8 bits first.
    const bool deep = header.bit_depth == 16;
    const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), format, &size));
    const auto width = static_cast<int32_t>(header.width), height = static_cast<int32_t>(header.height);
    if (deep) {
        std::vector<uint16_t> samples(size / 2);
        check(spng_decode_image(ctx.get(), samples.data(), size, format, SPNG_DECODE_TRNS));
        return frame_from_rgba16(width, height, samples.data());
    }
    std::vector<uint8_t> samples(size);
    check(spng_decode_image(ctx.get(), samples.data(), size, format, SPNG_DECODE_TRNS));
    return frame_from_rgba8(width, height, samples.data());
}

Frame read_png(const std::string& path) { return decode_png(read_whole_file(path), path); }

void write_rgba_png(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    PngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw Failure(exit_other, "out of memory writing " + path);
    auto check = [&](int error) {
        if (error != 0) throw Failure(exit_output, "cannot encode " + path + ": " + spng_strerror(error));
    };
    check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    check(spng_set_ihdr(ctx.get(), &header));
    check(spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
    int error = 0;
    size_t length = 0;
    std::unique_ptr<void, decltype(&free)> encoded(spng_get_png_buffer(ctx.get(), &length, &error), &free);
    check(error);
    write_file_atomically(path, static_cast<const uint8_t*>(encoded.get()), length);
}

void write_png(const std::string& path, const Frame& frame)
{
    write_rgba_png(path, frame.width, frame.height, rgba8_from_frame(frame));
}

} // namespace brimbox_cli
