// Oil Paint.
//
// Compiled once per instruction set (Highway's foreach_target includes this
// file again for each); the code outside the SIMD namespace appears once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/paint/oil_paint.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "toolkit/simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace brimbox {
namespace HWY_NAMESPACE {

// Pushes each colour of a row of pixels away from its own grey:
// c' = (c - L) x k + L on the straight colour, as tone_pixel.
void VividRow(float* row, int32_t width, float k)
{
    const hn::ScalableTag<float> d;
    const auto vk = hn::Set(d, k);
    ForEachPixel(d, row, static_cast<size_t>(width), [&](size_t, auto& r, auto& g, auto& b, auto a) {
        TonePixels(d, r, g, b, a, [&](auto& sr, auto& sg, auto& sb) {
            const auto l = Luma(d, sr, sg, sb);
            sr = hn::Add(hn::Mul(hn::Sub(sr, l), vk), l);
            sg = hn::Add(hn::Mul(hn::Sub(sg, l), vk), l);
            sb = hn::Add(hn::Mul(hn::Sub(sb, l), vk), l);
        });
    });
}

} // namespace HWY_NAMESPACE
} // namespace brimbox
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

HWY_EXPORT(VividRow);

namespace {

enum Control { Radius, Vivid, ControlCount };

constexpr ParamDesc controls[] = {
    {"radius", "Brush size", 2, 30, 7, 1, unit_pixels},
    {"vivid", "Vividness", 0, 100, 25, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct OilPaint {
    int32_t radius;        // first smoothing pass, whole pixels, at least 1
    int32_t second_radius; // half of it, at least 1: refines the strokes
    float vivid;
};

OilPaint read_oil_paint(const ParamReader& p)
{
    const int32_t radius = std::max(round_to_int(p.pixels(Radius)), 1);
    return {radius, std::max(radius / 2, 1), p.percent(Vivid)};
}

void run_oil_paint(Image& image, const OilPaint& s)
{
    // Each row is made vivid as soon as the second pass has smoothed it.
    const float k = s.vivid + 1.0f;
    const int32_t radii[] = {s.radius, s.second_radius};
    kuwahara_smooth(image, radii,
                    [&image, k](int32_t y) { HWY_DYNAMIC_DISPATCH(VividRow)(image.row(y), image.width, k); });
}

} // namespace

constinit const EffectDesc effect::oil_paint = describe(
    "oil_paint", "Oil Paint", category_stylize,
    "Flat strokes of colour with clear edges, as painted in oil.",
    controls, Timing::Still, render_entry<controls, read_oil_paint, run_oil_paint>);

} // namespace brimbox

#endif // HWY_ONCE
