// Star Filter's ray count and ray sampling, which its tests pin.
#pragma once

#include <cstdint>

namespace brimbox {

// The "Rays" value rounded (halves away from zero), clamped to 2..8 and lowered
// to an even number: every line through a point gives two opposite rays.
int32_t star_ray_count(float points);

struct StarSampling {
    float length;  // ray length in pixels of the reduced image, at least 1
    int32_t steps; // samples on either side of a pixel, 12..120
};

// length in pixels of the full-size picture, factor from glow_downscale.
StarSampling star_sampling(float length, int32_t factor);

} // namespace brimbox
