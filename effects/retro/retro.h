// Glitch and retro screens: pieces of the effects with rules of their own,
// reachable for tests.
#pragma once

#include <cstdint>

#include "toolkit/colour.h"

namespace brimbox {

// JPEG Crush: the Annex K quantisation tables of ITU-T T.81, natural order.
extern const int32_t jpeg_luminance_table[64];
extern const int32_t jpeg_chrominance_table[64];
// The quantiser scale of a quality in 1..100: 50 / quality below 50, then
// falling linearly to 0 at 100.
float jpeg_qscale(float quality);
// Transforms, quantises and transforms back every 8x8 block of a w x h plane,
// in place. Edge blocks repeat their last sample and drop what lies outside.
void crush_plane(float* plane, int32_t w, int32_t h, const int32_t* table, float qscale);

// Retro Dither: the five palettes in the order of the control, the choice of
// one from the control's value rounded to the nearest integer, and the nearest
// colour of a palette to a target (a tie goes to the colour listed first).
struct RetroPalette {
    int32_t colour_count;
    Rgb colours[16];
};
extern const RetroPalette retro_palettes[5];
extern const int32_t bayer_matrix[8][8];
int32_t retro_palette_index(int32_t nearest);
int32_t nearest_palette_colour(const RetroPalette& palette, float tr, float tg, float tb);

// ASCII Art: the ten glyphs, lightest first, and the glyph for a brightness.
extern const char* const ascii_glyphs[10][7];
int32_t ascii_glyph_index(float brightness);

// Hologram: the fourteenth of a second a host time falls in.
int32_t hologram_time_step(double time);

// TV Roll: the seed of the snow for a host frame number.
int32_t tv_roll_snow_seed(double frame_number);

} // namespace brimbox
