// Technicolor.
#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/tone_image.h"

namespace brimbox {

namespace {

enum Control { Amount, Punch, ControlCount };

constexpr ParamDesc controls[] = {
    {"amount", "Amount", 0, 100, 80, 1, unit_percent},
    {"punch", "Contrast", 0, 100, 35, 1, unit_percent},
};
static_assert(std::size(controls) == ControlCount);

struct Technicolor {
    float amount; // share of the graded colour in the result
    float punch;  // how far each dye record moves towards its S-curve
};

Technicolor read_technicolor(const ParamReader& p) { return {p.percent(Amount), p.percent(Punch)}; }

// One dye record after its contrast curve, mixed with the channel it replaces.
float graded(float x, float dye, const Technicolor& s)
{
    const float l = clamp01(dye);
    const float c = l + (s_curve(l) - l) * s.punch;
    return x + (c - x) * s.amount;
}

auto technicolor_pixels(const Technicolor& s, int32_t, int32_t)
{
    return toned_pixels([s](Rgb c, int32_t, int32_t) {
        // Each record takes its own channel strongly and subtracts the other two;
        // every row sums to 1, so greys keep their hue.
        const float dr = (1.55f * c.r - 0.30f * c.g) - 0.25f * c.b;
        const float dg = (1.46f * c.g - 0.22f * c.r) - 0.24f * c.b;
        const float db = 1.58f * c.b - (0.28f * c.r + 0.30f * c.g);
        return Rgb{graded(c.r, dr, s), graded(c.g, dg, s), graded(c.b, db, s)};
    });
}

} // namespace

constinit const EffectDesc effect::technicolor = describe(
    "technicolor", "Technicolor", category_looks,
    "The dense, separated colours of old three-strip film.",
    controls, Timing::Still, pixels_entry<controls, read_technicolor, technicolor_pixels>);

} // namespace brimbox
