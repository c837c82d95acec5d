// The glow pipeline shared by Halation, Anamorphic Streaks, Dream Diffusion and
// Star Filter: the bright parts of the picture are copied into a reduced image,
// shaped there (blurs, streaks, rays) and screened back over the picture.
#pragma once

#include <cstdint>

#include "toolkit/colour.h"
#include "toolkit/image.h"

namespace brimbox {

// How far the glow work is scaled down for a picture this wide: 4 above 1400
// pixels, 2 above 500, else 1. Pixel lengths are divided by the same factor.
int32_t glow_downscale(int32_t width);

// A reduced copy of src (width / factor x height / factor, at least 1 x 1) whose
// colour is weighted by a smoothstep of luma above threshold, with a soft knee
// of at least 0.05. Alpha keeps the reduced source alpha, unweighted.
Image bright_pass(const Image& src, float threshold, int32_t factor);

// Scales glow up to dst's size bilinearly and screens it over dst's colour,
// each channel first multiplied by strength and its tint and clamped to 0..1.
// dst's alpha is kept; glow's alpha is not read. dst and glow must differ.
void screen_glow(Image& dst, const Image& glow, float strength, const Rgb& tint);

} // namespace brimbox
