// Engraving.
//
// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace appears once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/engraving.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

#ifndef BRIMBOX_ENGRAVING_SHARED
#define BRIMBOX_ENGRAVING_SHARED

#include <cstdint>

#include "toolkit/colour.h"

namespace brimbox {
namespace {

struct Engraving {
    float spacing; // distance between lines in pixels, at least 2 (also for NaN)
    float depth;
    float cs, sn;  // direction of the first family of lines
    float k;       // half-width of a line's soft edge, in units of the line profile
    Rgb paper, ink;
};

} // namespace
} // namespace brimbox

#endif // BRIMBOX_ENGRAVING_SHARED

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {

// Row y of the print: `row` holds the blurred picture (the tone source) and
// becomes ink and paper, premultiplied by each pixel's own alpha from `alpha`.
// Pixels with alpha <= 0 come out transparent whatever colour they are left
// with, as the frame exchange limits colour to alpha.
void EngraveRow(float* row, const float* alpha, int32_t width, int32_t y, const Engraving& s)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    using V = hn::Vec<decltype(d)>;
    auto k = [&](float v) { return hn::Set(d, v); };
    const float fy = static_cast<float>(y);
    // How much of each pixel a family of lines across direction (p, q) covers,
    // for lines of half-width `width` in units of the spacing: 1 within
    // width - k of a line's centre, 0 beyond width + k, a smoothstep between.
    auto line_cover = [&](V fx, float p, float q, V width) {
        const auto u = hn::Div(hn::Add(k(fy * q), hn::Mul(fx, k(p))), k(s.spacing));
        const auto dist = hn::Mul(hn::Abs(hn::Sub(hn::Sub(u, hn::Floor(u)), k(0.5f))), k(2.0f));
        const auto from = hn::Sub(width, k(s.k));
        const auto z = Clamp01(d, hn::Div(hn::Sub(dist, from), hn::Sub(hn::Add(k(s.k), width), from)));
        return hn::Sub(k(1.0f), Smoothstep(d, z));
    };
    // Iota once: Highway builds it through memory, and a vector read straight
    // after its lanes are stored waits for them.
    const auto lane_index = hn::Iota(di, 0);
    ForEachPixel(d, row, static_cast<size_t>(width), [&](size_t x, V& r, V& g, V& b, V& a) {
        const auto fx = hn::ConvertTo(d, hn::Add(lane_index, hn::Set(di, static_cast<int32_t>(x))));
        // The tone of the blurred neighbourhood; fully transparent counts as white paper.
        const auto blurred_a = a;
        const auto l = hn::IfThenElse(hn::Gt(blurred_a, hn::Zero(d)),
                                      Clamp01(d, hn::Div(Luma(d, r, g, b), blurred_a)), k(1.0f));
        const auto v = hn::Mul(k(s.depth + 1.0f), hn::Sub(l, k(0.5f)));
        const auto lifted = hn::Add(v, k(0.5f));
        const auto h = hn::IfThenElseZero(hn::Ge(v, k(-0.5f)), hn::IfThenElse(hn::Lt(k(1.0f), lifted), k(1.0f), lifted));
        const auto c1 = line_cover(fx, s.cs, s.sn, hn::Sub(k(1.0f), h));
        // The cross lines appear only in the dark tones.
        const auto t = Clamp01(d, hn::Mul(hn::Sub(k(0.42f), h), k(1.9f)));
        const auto c2 = line_cover(fx, -s.sn, s.cs, t);
        const auto m = hn::IfThenElse(hn::Lt(c2, c1), c1, c2); // std::max(c2, c1)
        a = hn::LoadU(d, alpha + x);
        auto ink = [&](float ink_c, float paper_c) {
            return hn::Mul(Clamp01(d, hn::Add(hn::Mul(k(ink_c - paper_c), m), k(paper_c))), a);
        };
        r = ink(s.ink.r, s.paper.r);
        g = ink(s.ink.g, s.paper.g);
        b = ink(s.ink.b, s.paper.b);
    });
}

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <cmath>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"

namespace brimbox {

HWY_EXPORT(EngraveRow);

namespace {

enum Control { Spacing, Angle, Depth, Sepia, ControlCount };

constexpr ParamDesc controls[] = {
    {"spacing", "Line spacing", 3, 40, 7, 1, unit_pixels},
    {"angle", "Angle", -90, 90, 35, 1, unit_degrees},
    {"depth", "Contrast", 0, 100, 60, 1, unit_percent},
    {"sepia", "Sepia", 0, 100, 40, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

Engraving read_engraving(const ParamReader& p)
{
    const float spaced = p.pixels(Spacing);
    const float spacing = at_least(spaced, 2.0f);
    const float angle = p.angle(Angle);
    const float sepia = p.percent(Sepia);
    return {spacing,
            p.percent(Depth),
            std::cos(angle),
            std::sin(angle),
            1.2f / spacing,
            {0.97f - sepia * 0.0100000501f, 0.97f - sepia * 0.0600000024f, 0.97f - sepia * 0.170000017f},
            {sepia * 0.14f + 0.06f, sepia * 0.05f + 0.06f, 0.07f - sepia * 0.02f}};
}

// Engraving a row costs about this many passes of the blur (one thread,
// 1080p): the thread that engraves while the blur runs takes fewer passes.
constexpr int32_t engrave_cost_in_passes = 3;

// The frame's picture blurred; each row then engraved from its blurred tone
// (in place) and the alpha of the frame's row, which stays in the frame until
// its row is written, and written straight back. On one or two threads the
// blur hands each row over while it is still in the cache; otherwise the rows
// follow the whole blur. Every buffer is made before the first row is written.
void engrave_frame(const HostFrame& frame, const Engraving& s)
{
    const size_t width = static_cast<size_t>(frame.width);
    Image blurred = Image::uninitialised(frame.width, frame.height);
    const auto engrave = [&](int32_t y, float* alpha) {
        uint8_t* row = frame_row(frame, y);
        alpha_from_bytes(row, alpha, frame.width);
        float* tone = blurred.row(y);
        HWY_DYNAMIC_DISPATCH(EngraveRow)(tone, alpha, frame.width, y, s);
        pixels_to_bytes(tone, row, frame.width);
    };
    const float radius = s.spacing * 0.45f;
    box_blur_with_rows(
        rows_of(frame), blurred, radius, radius, 0, engrave_cost_in_passes,
        [&] { return FloatBuffer(width + vector_room, true); },
        [&](int32_t y, FloatBuffer& alpha) { engrave(y, alpha.data()); });
}

int32_t render_engraving(const HostFrame* frame, const double* values, int32_t count,
                         const RenderContext* ctx) noexcept
{
    return render_in_frame(
        frame, values, count, ctx, controls, read_engraving, [](const Engraving& s, const HostFrame&) { return s; },
        engrave_frame);
}

} // namespace

constinit const EffectDesc effect::engraving = describe(
    "engraving", "Engraving", category_stylize,
    "Tone as the thickness of lines, like the portrait on a banknote.",
    controls, Timing::Still, render_engraving);

} // namespace brimbox

#endif // HWY_ONCE
