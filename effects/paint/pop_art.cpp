// Pop Art.
#include <algorithm>
#include <array>

#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/sampling.h"

namespace brimbox {

namespace {

enum Control { Hue, Tiles, Hardness, ControlCount };

constexpr ParamDesc controls[] = {
    {"hue", "Colours", 0, 360, 330, 1, unit_degrees},
    {"tiles", "Panels per side", 1, 3, 2, 1, unit_none},
    {"hardness", "Hard edges", 0, 100, 70, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

constexpr int32_t max_panels_per_side = 3;

// The four colours of a panel, dark to light.
using PanelColours = std::array<Rgb, 4>;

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

// Smoothstep weight of the colour step centred on `centre`.
inline float step_weight(float l, float centre, float soft)
{
    const float t = clamp01((l - (centre - soft)) / ((soft + centre) - (centre - soft)));
    return smoothstep(t);
}

inline float mix(float from, float to, float w) { return (to - from) * w + from; }

void run_pop_art(Image& image, const PopArt& s)
{
    const Image src = image;
    const int64_t n = s.n;
    const int64_t w = image.width;
    const int64_t h = image.height;
    parallel_for(image.height, [&](int32_t y) {
        // Each panel shows the whole picture, taking every n-th pixel.
        const int64_t row = std::min(y * n / h, n - 1);
        const float sy = static_cast<float>(y * n - row * h);
        float* px = image.row(y);
        for (int64_t x = 0; x < w; ++x, px += 4) {
            const int64_t col = std::min(x * n / w, n - 1);
            const Rgba c = sample_bilinear(src, static_cast<float>(x * n - col * w), sy);
            const float l = c.a > 0.0f ? clamp01(luma(c.r, c.g, c.b) / c.a) : 0.0f;
            const PanelColours& colours = s.panels[static_cast<size_t>(col + row * n)];
            const float w1 = step_weight(l, 0.26f, s.soft);
            const float w2 = step_weight(l, 0.52f, s.soft);
            const float w3 = step_weight(l, 0.78f, s.soft);
            auto level = [&](float Rgb::*channel) {
                const float mix1 = mix(colours[0].*channel, colours[1].*channel, w1);
                const float mix2 = mix(mix1, colours[2].*channel, w2);
                return mix(mix2, colours[3].*channel, w3) * c.a;
            };
            px[0] = level(&Rgb::r);
            px[1] = level(&Rgb::g);
            px[2] = level(&Rgb::b);
            px[3] = c.a;
        }
    });
}

} // namespace

constinit const EffectDesc effect::pop_art = describe(
    "pop_art", "Pop Art", category_stylize,
    "The picture in panels, each in its own loud colours.",
    controls, Timing::Still, render_entry<controls, read_pop_art, run_pop_art>);

} // namespace brimbox
