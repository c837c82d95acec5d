/*
 * Turns a host frame's bytes into working floats, into rows read on request or into a packed byte
 * copy, and writes a finished image back. ParamReader copies the context but only views the
 * parameter table and the values, so both must outlive it. frame_is_valid has to pass first, since
 * the other frame functions use pointer, size and stride unchecked.
 */
#include "plugin/render_road.h"

#include <cstring>

namespace brimbox {

ParamReader::ParamReader(std::span<const ParamDesc> params, const double* values, int32_t count,
                         const RenderContext* ctx)
    : params_(params), values_(values), count_(values != nullptr ? count : 0),
      ctx_(ctx != nullptr ? *ctx : RenderContext{1.0, 0.0, 0.0})
{
}

float ParamReader::number(int i) const
{
    // count_ is 0 when values_ is null, so a null pointer is never indexed here.
    const double value = i < count_ ? values_[i] : params_[static_cast<size_t>(i)].default_value;
    return to_float(value);
}

bool frame_is_valid(const HostFrame* frame)
{
    if (frame == nullptr || frame->pixels == nullptr) return false;
    if (frame->width <= 0 || frame->height <= 0) return false;
    // Widening first keeps 4 x width from overflowing 32 bits. A width of 24 needs a stride of at
    // least 96, and a negative stride fails.
    return static_cast<int64_t>(frame->stride) >= 4 * static_cast<int64_t>(frame->width);
}

Image image_from_frame(const HostFrame& frame)
{
    Image image = Image::uninitialised(frame.width, frame.height);
    parallel_for(frame.height, [&](int32_t y) {
        pixels_from_bytes(frame_row(frame, y), image.row(y), frame.width);
    });
    return image;
}

PictureRows rows_of(const HostFrame& frame)
{
    return {frame.width, frame.height,
            [](const void* context, int32_t y0, int32_t y1, float* out) {
                const HostFrame& f = *static_cast<const HostFrame*>(context);
                for (int32_t y = y0; y < y1; ++y, out += 4 * static_cast<ptrdiff_t>(f.width))
                    pixels_from_bytes(frame_row(f, y), out, f.width);
            },
            &frame, true};
}

FrameBytes copy_frame_bytes(const HostFrame& frame)
{
    const size_t row_bytes = static_cast<size_t>(frame.width) * 4u;
    FrameBytes copy{frame.width, Buffer<uint8_t>(row_bytes * static_cast<size_t>(frame.height), false)};
    parallel_for(frame.height, [&](int32_t y) {
        std::memcpy(copy.bytes.data() + static_cast<size_t>(y) * row_bytes, frame_row(frame, y), row_bytes);
    });
    return copy;
}

void image_to_frame(const Image& image, const HostFrame& frame)
{
    parallel_for(image.height, [&](int32_t y) {
        pixels_to_bytes(image.row(y), frame_row(frame, y), image.width);
    });
}

} // namespace brimbox
