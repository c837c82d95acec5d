// The glow pipeline. The screen's row kernel is compiled once per instruction
// set (Highway re-includes this file for each); the rest is compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/light/glow.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "effects/light/glow.h"
#include "plugin/render_road-inl.h"
#include "toolkit/lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

// One row of the frame through screen.layers (whose rows of glow lie in
// `glows`, one after another `stride` floats apart, each with a whole vector of
// pixels to spare past its end) and the lift. `plain` holds a row of floats
// for the targets without vectors, which take the plain form.
void ScreenGlowRow(uint8_t* bytes, int32_t width, const GlowScreen& screen, const float* glows, size_t stride,
                   float* plain)
{
    const size_t layers = screen.layers.size();
    if constexpr (!has_vectors) {
        pixels_from_bytes(bytes, plain, width);
        for (size_t i = 0; i < layers; ++i) {
            const GlowLayer& layer = screen.layers[i];
            screen_glow_row(glows + i * stride, plain, width, layer.strength, layer.tint);
        }
        if (screen.lifted) {
            const float lift = screen.lift;
            for (int32_t x = 0; x < width; ++x)
                tone_pixel(plain + 4 * static_cast<size_t>(x), [lift](Rgb c) {
                    return Rgb{c.r * (1.0f - lift) + lift, c.g * (1.0f - lift) + lift, c.b * (1.0f - lift) + lift};
                });
        }
        pixels_to_bytes(plain, bytes, width);
    } else {
        const hn::ScalableTag<float> d;
        using V = hn::Vec<decltype(d)>;
        const auto one = hn::Set(d, 1.0f);
        ForEachPixelOfBytes(d, bytes, static_cast<size_t>(width), [&](size_t x, V& r, V& g, V& b, V a) {
            for (size_t i = 0; i < layers; ++i) {
                const GlowLayer& layer = screen.layers[i];
                V gr, gg, gb, ga;
                hn::LoadInterleaved4(d, glows + i * stride + 4 * x, gr, gg, gb, ga);
                const auto strength = hn::Set(d, layer.strength);
                const auto screened = [&](V c, V glow, float tint) {
                    const V v = Clamp01(d, hn::Mul(hn::Mul(glow, strength), hn::Set(d, tint)));
                    return hn::Sub(one, hn::Mul(hn::Sub(one, c), hn::Sub(one, v)));
                };
                r = screened(r, gr, layer.tint.r);
                g = screened(g, gg, layer.tint.g);
                b = screened(b, gb, layer.tint.b);
            }
            if (screen.lifted) {
                const auto kept = hn::Set(d, 1.0f - screen.lift);
                const auto lift = hn::Set(d, screen.lift);
                TonePixels(d, r, g, b, a, [&](V& sr, V& sg, V& sb) {
                    sr = hn::Add(hn::Mul(sr, kept), lift);
                    sg = hn::Add(hn::Mul(sg, kept), lift);
                    sb = hn::Add(hn::Mul(sb, kept), lift);
                });
            }
        });
    }
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <utility>

namespace brimbox {

HWY_EXPORT(ScreenGlowRow);

int32_t glow_downscale(int32_t width)
{
    if (width > 1400) return 4;
    if (width > 500) return 2;
    return 1;
}

Image bright_pass(const PictureRows& src, float threshold, int32_t factor)
{
    Image out = resize_area(src, src.width / factor, src.height / factor);
    const float knee = std::max((1.0f - threshold) * 0.6f, 0.05f);
    parallel_for(out.height, [&](int32_t y) {
        float* px = out.row(y);
        for (int32_t x = 0; x < out.width; ++x, px += 4) {
            const float t = clamp01((luma(px[0], px[1], px[2]) - threshold) / knee);
            const float weight = smoothstep(t);
            px[0] = px[0] * weight;
            px[1] = px[1] * weight;
            px[2] = px[2] * weight;
        }
    });
    return out;
}

GlowRows::GlowRows(Image glow, int32_t width, int32_t height)
    : glow_(std::move(glow)), sy_(static_cast<float>(glow_.height) / static_cast<float>(height)),
      columns_(static_cast<size_t>(width))
{
    const float sx = static_cast<float>(glow_.width) / static_cast<float>(width);
    for (int32_t x = 0; x < width; ++x)
        columns_[static_cast<size_t>(x)] = axis_sample((static_cast<float>(x) + 0.5f) * sx - 0.5f, glow_.width);
}

GlowRows::Across GlowRows::across() const
{
    const size_t floats = 4 * static_cast<size_t>(width());
    return {{-1, -1}, {FloatBuffer(floats, false), FloatBuffer(floats, false)}};
}

void GlowRows::sample(int32_t y, Across& across, float* out) const
{
    const AxisSample row = axis_sample((static_cast<float>(y) + 0.5f) * sy_ - 0.5f, glow_.height);
    // Glow row i scaled across: the top of every sample on it (a blend down by
    // 0 between the row and itself adds nothing to it).
    const auto scaled_across = [&](int32_t i, int32_t keep) -> const float* {
        for (int s = 0; s < 2; ++s)
            if (across.held[s] == i) return across.rows[s].data();
        const int s = across.held[0] == keep ? 1 : 0;
        sample_row(glow_, columns_.data(), width(), AxisSample{i, i, 0.0f}, across.rows[s].data());
        across.held[s] = i;
        return across.rows[s].data();
    };
    const float* top = scaled_across(row.i0, row.i1);
    const float* bottom = scaled_across(row.i1, row.i0);
    const size_t floats = 4 * static_cast<size_t>(width());
    for (size_t i = 0; i < floats; ++i) out[i] = top[i] + (bottom[i] - top[i]) * row.f;
}

void screen_glow_row(const float* glow, float* row, int32_t width, float strength, const Rgb& tint)
{
    for (int32_t x = 0; x < width; ++x, glow += 4, row += 4) {
        const float vr = clamp01((glow[0] * strength) * tint.r);
        const float vg = clamp01((glow[1] * strength) * tint.g);
        const float vb = clamp01((glow[2] * strength) * tint.b);
        row[0] = 1.0f - (1.0f - row[0]) * (1.0f - vr);
        row[1] = 1.0f - (1.0f - row[1]) * (1.0f - vg);
        row[2] = 1.0f - (1.0f - row[2]) * (1.0f - vb);
    }
}

void screen_glow_frame(const HostFrame& frame, const GlowScreen& screen)
{
    // Each row of glow has room for a whole vector of pixels (one lane each,
    // on the widest target) past its end, kept at 0: the last vector of a row
    // reads there.
    const size_t stride = 4 * (static_cast<size_t>(frame.width) + vector_room);
    const size_t layers = screen.layers.size();
    struct Scratch {
        FloatBuffer rows;
        std::vector<GlowRows::Across> across; // one per layer
    };
    parallel_for_scratch_first(
        frame.height,
        [&] {
            Scratch s{FloatBuffer(stride * (layers + 1), true), {}};
            for (const GlowLayer& layer : screen.layers) s.across.push_back(layer.rows.across());
            return s;
        },
        [&](int32_t y, Scratch& s) {
            for (size_t i = 0; i < layers; ++i) screen.layers[i].rows.sample(y, s.across[i], s.rows.data() + i * stride);
            HWY_DYNAMIC_DISPATCH(ScreenGlowRow)(frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride,
                                                frame.width, screen, s.rows.data(), stride,
                                                s.rows.data() + layers * stride);
        });
}

} // namespace brimbox

#endif // HWY_ONCE
