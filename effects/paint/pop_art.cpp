// Pop Art.
//
// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace appears once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/pop_art.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

#ifndef BRIMBOX_POP_ART_SHARED
#define BRIMBOX_POP_ART_SHARED

#include <array>
#include <cstdint>

#include "toolkit/colour.h"

namespace brimbox {
namespace {

// The four colours of a panel, dark to light.
using PanelColours = std::array<Rgb, 4>;

} // namespace
} // namespace brimbox

#endif // BRIMBOX_POP_ART_SHARED

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {

// `count` pixels of one panel: each becomes the panel's colour for the
// brightness of the picture's pixel read for it (in `source`, one after
// another), premultiplied by that pixel's alpha.
void PanelPixels(const float* source, float* out, size_t count, const PanelColours& colours, float soft)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    auto k = [&](float v) { return hn::Set(d, v); };
    // Smoothstep weight of the colour step centred on `centre`.
    auto step_weight = [&](V l, float centre) {
        const float from = centre - soft;
        return Smoothstep(d, Clamp01(d, hn::Div(hn::Sub(l, k(from)), k((soft + centre) - from))));
    };
    auto mix = [](V from, V to, V w) { return hn::Add(hn::Mul(hn::Sub(to, from), w), from); };
    ForEachPixel(d, source, out, count, [&](size_t, V& r, V& g, V& b, V& a) {
        const auto l = hn::IfThenElseZero(hn::Gt(a, hn::Zero(d)), Clamp01(d, hn::Div(Luma(d, r, g, b), a)));
        const auto w1 = step_weight(l, 0.26f);
        const auto w2 = step_weight(l, 0.52f);
        const auto w3 = step_weight(l, 0.78f);
        auto level = [&](float Rgb::*channel) {
            const auto mix1 = mix(k(colours[0].*channel), k(colours[1].*channel), w1);
            const auto mix2 = mix(mix1, k(colours[2].*channel), w2);
            return hn::Mul(mix(mix2, k(colours[3].*channel), w3), a);
        };
        r = level(&Rgb::r);
        g = level(&Rgb::g);
        b = level(&Rgb::b);
    });
}

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <cstring>
#include <vector>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

HWY_EXPORT(PanelPixels);

namespace {

enum Control { Hue, Tiles, Hardness, ControlCount };

constexpr ParamDesc controls[] = {
    {"hue", "Colours", 0, 360, 330, 1, unit_degrees},
    {"tiles", "Panels per side", 1, 3, 2, 1, unit_none},
    {"hardness", "Hard edges", 0, 100, 70, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t max_panels_per_side = 3;

struct PopArt {
    int32_t n;  // panels per side, 1..3
    float soft; // half the width of each colour step
    std::array<PanelColours, max_panels_per_side * max_panels_per_side> panels; // in reading order
};

PanelColours panel_colours(int32_t k, float hue)
{
    const float base = static_cast<float>(k) * 97.0f + hue;
    return {hue_to_rgb(base + 205.0f, 0.9f, 0.2f), hue_to_rgb(base, 0.92f, 0.92f),
            hue_to_rgb(base + 150.0f, 0.8f, 1.0f), hue_to_rgb(base + 55.0f, 0.3f, 1.0f)};
}

PopArt read_pop_art(const ParamReader& p)
{
    PopArt s{};
    s.n = std::clamp(p.count(Tiles), 1, max_panels_per_side);
    s.soft = 0.16f - p.percent(Hardness) * 0.148f;
    const float hue = p.hue(Hue);
    for (int32_t k = 0; k < s.n * s.n; ++k) s.panels[static_cast<size_t>(k)] = panel_colours(k, hue);
    return s;
}

// Panel `index` along one axis of `size` pixels: min(i x n / size, n - 1), and
// the picture's pixel it shows, i x n - index x size: every n-th pixel.
struct PanelPlace {
    int64_t index, source;
};

inline PanelPlace panel_place(int64_t i, int64_t n, int64_t size)
{
    const int64_t index = std::min(i * n / size, n - 1);
    return {index, i * n - index * size};
}

// The picture's bytes as they were (panels read rows far from their own), and
// where each panel column starts and which of the picture's columns each
// pixel reads. Every read is at a whole pixel, where the bilinear read gives
// the pixel itself.
struct PopFrame {
    PopArt s;
    FrameBytes picture;
    std::vector<int64_t> panel_start;
    std::vector<int64_t> source_column;
};

PopFrame pop_frame(const PopArt& s, const HostFrame& frame)
{
    const int64_t n = s.n;
    const int64_t w = frame.width;
    PopFrame f{s, copy_frame_bytes(frame), std::vector<int64_t>(static_cast<size_t>(n) + 1u, w),
               std::vector<int64_t>(static_cast<size_t>(w))};
    for (int64_t x = w - 1; x >= 0; --x) {
        const PanelPlace place = panel_place(x, n, w);
        f.panel_start[static_cast<size_t>(place.index)] = x;
        f.source_column[static_cast<size_t>(x)] = place.source;
    }
    return f;
}

// One thread's row of the picture's pixels that a row reads, as bytes and as
// working floats.
struct PopScratch {
    Buffer<uint8_t> bytes;
    FloatBuffer floats;
};

// Each row drawn from its picture pixels and written straight to the frame.
void pop_rows(const HostFrame& frame, const PopFrame& f)
{
    const int64_t n = f.s.n;
    const size_t w = static_cast<size_t>(frame.width);
    rows_to_frame_with(
        frame, [&] { return PopScratch{Buffer<uint8_t>(4 * w, false), FloatBuffer(4 * w, false)}; },
        [&](int32_t y, float* out, PopScratch& t) {
            const PanelPlace row = panel_place(y, n, frame.height);
            const uint8_t* picture = f.picture.row(static_cast<int32_t>(row.source));
            for (size_t x = 0; x < w; ++x)
                std::memcpy(t.bytes.data() + 4 * x, picture + 4 * f.source_column[x], 4);
            pixels_from_bytes(t.bytes.data(), t.floats.data(), frame.width);
            for (int64_t col = 0; col < n; ++col) {
                const int64_t from = f.panel_start[static_cast<size_t>(col)];
                const int64_t to = f.panel_start[static_cast<size_t>(col) + 1u];
                if (to <= from) continue;
                HWY_DYNAMIC_DISPATCH(PanelPixels)(t.floats.data() + 4 * from, out + 4 * from,
                                                  static_cast<size_t>(to - from),
                                                  f.s.panels[static_cast<size_t>(col + row.index * n)], f.s.soft);
            }
        });
}

int32_t render_pop_art(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read_pop_art, pop_frame, pop_rows);
}

} // namespace

constinit const EffectDesc effect::pop_art = describe(
    "pop_art", "Pop Art", category_stylize,
    "The picture in panels, each in its own loud colours.",
    controls, Timing::Still, render_pop_art);

} // namespace brimbox

#endif // HWY_ONCE
