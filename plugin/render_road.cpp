#include "plugin/render_road.h"

namespace brimbox {

ParamReader::ParamReader(std::span<const ParamDesc> params, const double* values, int32_t count,
                         const RenderContext* ctx)
    : params_(params), values_(values), count_(values != nullptr ? count : 0),
      ctx_(ctx != nullptr ? *ctx : RenderContext{1.0, 0.0, 0.0})
{
}

float ParamReader::number(int i) const
{
    const double value = i < count_ ? values_[i] : params_[static_cast<size_t>(i)].default_value;
    return to_float(value);
}

bool frame_is_valid(const HostFrame* frame)
{
    if (frame == nullptr || frame->pixels == nullptr) return false;
    if (frame->width <= 0 || frame->height <= 0) return false;
    return static_cast<int64_t>(frame->stride) >= 4 * static_cast<int64_t>(frame->width);
}

namespace {

// Four floats as one: a pixel's channels go through the write-back side by
// side, each lane exactly as the scalar rule would take it.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t IntLanes __attribute__((vector_size(16)));

} // namespace

void pixels_from_bytes(const uint8_t* bytes, float* pixels, int32_t count)
{
    for (int32_t x = 0; x < count; ++x) {
        pixels[4 * x + 0] = channel_from_byte(bytes[4 * x + 2]);
        pixels[4 * x + 1] = channel_from_byte(bytes[4 * x + 1]);
        pixels[4 * x + 2] = channel_from_byte(bytes[4 * x + 0]);
        pixels[4 * x + 3] = channel_from_byte(bytes[4 * x + 3]);
    }
}

void pixels_to_bytes(const float* pixels, uint8_t* bytes, int32_t count)
{
    const Lanes zero{0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes one{1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t x = 0; x < count; ++x) {
        Lanes v;
        __builtin_memcpy(&v, pixels + 4 * x, sizeof v);
        // clamp01 on every channel: above 1 gives 1, below 0 and NaN give 0.
        v = v > one ? one : v;
        v = v >= zero ? v : zero;
        // No colour above the alpha (the alpha lane compares with itself).
        const Lanes a{v[3], v[3], v[3], v[3]};
        v = v < a ? v : a;
        // trunc(v x 255 + 0.5): the values lie in 0.5..255.5.
        const IntLanes b = __builtin_convertvector(v * 255.0f + 0.5f, IntLanes);
        bytes[4 * x + 0] = static_cast<uint8_t>(b[2]);
        bytes[4 * x + 1] = static_cast<uint8_t>(b[1]);
        bytes[4 * x + 2] = static_cast<uint8_t>(b[0]);
        bytes[4 * x + 3] = static_cast<uint8_t>(b[3]);
    }
}

Image image_from_frame(const HostFrame& frame)
{
    Image image = Image::uninitialised(frame.width, frame.height);
    parallel_for(frame.height, [&](int32_t y) {
        pixels_from_bytes(frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride, image.row(y), frame.width);
    });
    return image;
}

PictureRows rows_of(const HostFrame& frame)
{
    return {frame.width, frame.height,
            [](const void* context, int32_t y0, int32_t y1, float* out) {
                const HostFrame& f = *static_cast<const HostFrame*>(context);
                for (int32_t y = y0; y < y1; ++y, out += 4 * static_cast<ptrdiff_t>(f.width))
                    pixels_from_bytes(f.pixels + static_cast<ptrdiff_t>(y) * f.stride, out, f.width);
            },
            &frame};
}

void image_to_frame(const Image& image, const HostFrame& frame)
{
    parallel_for(image.height, [&](int32_t y) {
        pixels_to_bytes(image.row(y), frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride, image.width);
    });
}

} // namespace brimbox
