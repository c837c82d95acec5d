// Oil Paint.
#include <algorithm>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/tone_image.h"

namespace brimbox {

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
    kuwahara_smooth(image, s.radius);
    kuwahara_smooth(image, s.second_radius);
    // Push each colour away from its own grey.
    const float k = s.vivid + 1.0f;
    tone_image(image, [k](Rgb c, int32_t, int32_t) {
        const float l = luma(c.r, c.g, c.b);
        return Rgb{(c.r - l) * k + l, (c.g - l) * k + l, (c.b - l) * k + l};
    });
}

} // namespace

constinit const EffectDesc effect::oil_paint = describe(
    "oil_paint", "Oil Paint", category_stylize,
    "Flat strokes of colour with clear edges, as painted in oil.",
    controls, Timing::Still, render_entry<controls, read_oil_paint, run_oil_paint>);

} // namespace brimbox
