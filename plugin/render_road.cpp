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

Image image_from_frame(const HostFrame& frame)
{
    constexpr float k = 0.00392156886f; // nearest float to 1/255; 255 * k == 1 exactly
    Image image = Image::uninitialised(frame.width, frame.height);
    parallel_for(frame.height, [&](int32_t y) {
        const uint8_t* src = frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride;
        float* dst = image.row(y);
        for (int32_t x = 0; x < frame.width; ++x) {
            dst[4 * x + 0] = static_cast<float>(src[4 * x + 2]) * k;
            dst[4 * x + 1] = static_cast<float>(src[4 * x + 1]) * k;
            dst[4 * x + 2] = static_cast<float>(src[4 * x + 0]) * k;
            dst[4 * x + 3] = static_cast<float>(src[4 * x + 3]) * k;
        }
    });
    return image;
}

namespace {

// v in 0..1 -> byte: trunc(v * 255 + 0.5), in single precision.
inline uint8_t to_byte(float v) { return static_cast<uint8_t>(static_cast<int32_t>(v * 255.0f + 0.5f)); }

inline float at_most(float v, float limit) { return v < limit ? v : limit; }

} // namespace

void image_to_frame(const Image& image, const HostFrame& frame)
{
    parallel_for(image.height, [&](int32_t y) {
        const float* src = image.row(y);
        uint8_t* dst = frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            const float a = clamp01(src[4 * x + 3]);
            const float r = at_most(clamp01(src[4 * x + 0]), a);
            const float g = at_most(clamp01(src[4 * x + 1]), a);
            const float b = at_most(clamp01(src[4 * x + 2]), a);
            dst[4 * x + 0] = to_byte(b);
            dst[4 * x + 1] = to_byte(g);
            dst[4 * x + 2] = to_byte(r);
            dst[4 * x + 3] = to_byte(a);
        }
    });
}

} // namespace brimbox
