// Glitch and retro screens: the family's descriptor table, in catalogue order.
#include <iterator>

#include "effects/retro/retro.h"
#include "plugin/descriptors.h"

namespace brimbox {

namespace {

// Builds the family's descriptors at compile time and hands them out through retro_effects.
// constinit rules out run-time initialisation, so the table is ready even for code that runs
// during static start-up. Each row passes a parameter array together with its std::size, and both
// must name the same array. The flag before the render function is true for hologram and tv_roll;
// tv_roll's picture, for one, changes with host time and frame number.
constinit const EffectDesc family[] = {
    describe("pixel_sort", "Pixel Sort", category_glitch,
             "Runs of pixels sorted by brightness: the picture melts into streaks.",
             pixel_sort_params, std::size(pixel_sort_params), false, render_pixel_sort),
    describe("jpeg_crush", "JPEG Crush", category_glitch,
             "Blocks and smeared colour, like a picture saved far too small.",
             jpeg_crush_params, std::size(jpeg_crush_params), false, render_jpeg_crush),
    describe("hologram", "Hologram", category_glitch,
             "A flickering projection in one colour, with lines that slip.",
             hologram_params, std::size(hologram_params), true, render_hologram),
    describe("tv_roll", "TV Roll", category_glitch,
             "The picture rolls through the screen like on a television without hold.",
             tv_roll_params, std::size(tv_roll_params), true, render_tv_roll),
    describe("retro_dither", "Retro Dither", category_stylize,
             "Few colours and a dot pattern. Palettes: 1 black and white, 2 handheld green, 3 CGA, 4 sixteen colours, 5 amber.",
             retro_dither_params, std::size(retro_dither_params), false, render_retro_dither),
    describe("ascii_art", "ASCII Art", category_stylize,
             "The picture typed in characters, light ones for dark places and heavy ones for bright.",
             ascii_art_params, std::size(ascii_art_params), false, render_ascii_art),
};

} // namespace

// Writes through count unconditionally, so it must not be null. The number follows the table: six
// rows give 6, and a new row needs no change here.
const EffectDesc* retro_effects(int32_t* count)
{
    *count = static_cast<int32_t>(std::size(family));
    // Static storage: the pointer stays valid after return, and the caller must not free it.
    return family;
}

} // namespace brimbox
