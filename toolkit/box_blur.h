// The pack's one blur: three sliding-window box passes per direction, whose
// cost per pixel does not depend on the radius.
#pragma once

#include <cstdint>

#include "toolkit/image.h"

namespace brimbox {

// Blurs all four channels in place. Pass radii are lroundf(r x 0.58); a pass
// whose radius is 0 or less is skipped. Order: H, V, H, V, H, V.
//
// NaN radii count as 0 and huge ones saturate. A pass radius is limited to four
// times the length of the line it runs along: up to there the running sum is
// exact; beyond it every window already covers the whole line many times over
// and the result is that of the limit (defined, and within the line's values).
void box_blur(Image& image, float rx, float ry);

// One sliding-window pass over count pixels of 4 floats; pixel k starts at
// k x stride in src and in dst (different buffers). Edge pixels repeat outwards.
void box_blur_line(const float* src, float* dst, int32_t count, int32_t stride, int32_t radius);

// The pass radius box_blur uses for a blur radius r.
int32_t box_pass_radius(float r);

} // namespace brimbox
