// Host frames for tests: pixel buffers with row padding, a picture with
// something in it for every effect, and rendering with a chosen thread count.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framewick_brimbox.h"
#include "support/workers.h"

namespace testing_support {

// A premultiplied BGRA frame. Rows carry `padding` extra bytes filled with a
// marker so that tests can see they are never touched.
struct TestFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> bytes;

    static constexpr uint8_t padding_marker = 0xA5;

    TestFrame() = default;
    TestFrame(int32_t w, int32_t h, int32_t padding = 0)
        : width(w), height(h), stride(4 * w + padding),
          bytes(static_cast<size_t>(stride) * static_cast<size_t>(h), padding_marker)
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) set(x, y, 0, 0, 0, 0);
    }

    uint8_t* px(int32_t x, int32_t y) { return bytes.data() + static_cast<size_t>(y) * stride + 4 * x; }
    const uint8_t* px(int32_t x, int32_t y) const
    {
        return bytes.data() + static_cast<size_t>(y) * stride + 4 * x;
    }
    // Bytes in frame order: blue, green, red, alpha.
    void set(int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
    {
        uint8_t* p = px(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
    }
    void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) set(x, y, b, g, r, a);
    }
    HostFrame host() { return HostFrame{bytes.data(), width, height, stride, 0}; }
    bool operator==(const TestFrame& o) const
    {
        return width == o.width && height == o.height && stride == o.stride && bytes == o.bytes;
    }
};

inline TestFrame uniform_frame(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255)
{
    TestFrame f(w, h);
    f.fill(b, g, r, a);
    return f;
}

// A picture with smooth gradients, saturated colour bars, skin-like tones,
// bright point lights, hard edges, fine detail and a transparent corner.
inline TestFrame test_picture(int32_t w, int32_t h, int32_t padding = 0)
{
    TestFrame f(w, h, padding);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            double r = 0.25 + 0.5 * u, g = 0.2 + 0.6 * v, b = 0.6 - 0.4 * u * v;
            if (v > 0.7) { // saturated bars
                const int bar = static_cast<int>(u * 6);
                const double bars[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
                r = bars[bar][0], g = bars[bar][1], b = bars[bar][2];
            } else if (u > 0.55 && u < 0.8 && v > 0.15 && v < 0.6) { // skin tone with fine stripes
                const double s = ((x / 2 + y / 3) % 2) ? 0.04 : 0.0;
                r = 0.87 - s, g = 0.66 - s, b = 0.53 - s;
            } else if (u < 0.3 && v < 0.3 && (x / 3 + y / 3) % 2 == 0) { // checkerboard detail
                r = g = b = 0.1;
            }
            double lights = 0.0;
            const double centres[3][2] = {{0.2, 0.5}, {0.45, 0.3}, {0.85, 0.8}};
            for (const auto& c : centres) {
                const double dx = (u - c[0]) * w, dy = (v - c[1]) * h;
                lights += std::exp(-(dx * dx + dy * dy) / 6.0);
            }
            r = std::fmin(1.0, r + lights), g = std::fmin(1.0, g + lights), b = std::fmin(1.0, b + lights);
            double a = 1.0;
            if (u > 0.85 && v < 0.25) a = 0.0;                    // transparent corner
            else if (u > 0.7 && v < 0.35) a = 0.5;                // half-transparent band
            auto byte = [](double c) { return static_cast<uint8_t>(std::lround(c * 255.0)); };
            const uint8_t ab = byte(a);
            auto pm = [&](double c) { return static_cast<uint8_t>(std::lround(c * a * 255.0)); };
            f.set(x, y, pm(b), pm(g), pm(r), ab);
        }
    }
    return f;
}

inline RenderContext default_context() { return RenderContext{1.0, 0.0, 0.0}; }

// Calls render(frame, ...) with `threads` worker threads.
inline int32_t render_host_frame_with_threads(RenderFn render, const HostFrame* frame, const double* values,
                                              int32_t count, const RenderContext* ctx, int threads)
{
    return with_workers(threads, [&] { return render(frame, values, count, ctx); });
}

// Renders with `threads` worker threads.
inline int32_t render_with_threads(RenderFn render, TestFrame& frame, const std::vector<double>& values,
                                   const RenderContext& ctx, int threads)
{
    HostFrame host = frame.host();
    return render_host_frame_with_threads(render, &host, values.data(), static_cast<int32_t>(values.size()), &ctx,
                                          threads);
}

inline int32_t render_frame(RenderFn render, TestFrame& frame, const std::vector<double>& values = {},
                            const RenderContext& ctx = default_context())
{
    HostFrame host = frame.host();
    return render(&host, values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size()), &ctx);
}

// The table defaults of an effect, in parameter order.
inline std::vector<double> defaults_of(const EffectDesc& effect)
{
    std::vector<double> v;
    for (int32_t i = 0; i < effect.param_count; ++i) v.push_back(effect.params[i].default_value);
    return v;
}

} // namespace testing_support
