// Halation: The red glow film shows around bright lights.
#include "effects/light/glow.h"
#include "effects/light/light.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/box_blur.h"

namespace brimbox {

const ParamDesc halation_params[3] = {
    {"amount", "Amount", 0, 100, 60, 1, unit_percent},
    {"radius", "Radius", 2, 120, 26, 1, unit_pixels},
    {"threshold", "Threshold", 0, 95, 68, 1, unit_percent},
};

namespace {

struct Halation {
    float amount;
    float radius; // pixels of the full-size picture
    float threshold;
};

Halation read_halation(const ParamReader& p) { return {p.percent(0), p.pixels(1), p.percent(2)}; }

void run_halation(Image& image, const Halation& s)
{
    const int32_t factor = glow_downscale(image.width);
    Image glow = bright_pass(image, s.threshold, factor);
    // Grey before blurring: the halo takes its colour from the tint alone, the
    // light only decides how strong it is.
    parallel_for(glow.height, [&](int32_t y) {
        float* px = glow.row(y);
        for (int32_t x = 0; x < glow.width; ++x, px += 4) {
            const float l = luma(px[0], px[1], px[2]);
            px[0] = l;
            px[1] = l;
            px[2] = l;
        }
    });
    const float radius = s.radius / static_cast<float>(factor);
    box_blur(glow, radius, radius);
    screen_glow(image, glow, s.amount * 1.6f, Rgb{1.0f, 0.3f, 0.1f});
}

} // namespace

int32_t render_halation(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, halation_params, read_halation, run_halation);
}

} // namespace brimbox
