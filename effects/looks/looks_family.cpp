// Film looks: the family's descriptor table, in catalogue order.
#include <iterator>

#include "effects/looks/looks.h"
#include "plugin/descriptors.h"

namespace brimbox {

namespace {

// Binds each look's id, label and parameter table to its render function in one
// constant-initialised array, which looks_effects hands out by pointer and length, so the table is
// ready before any dynamic initialiser runs.
constinit const EffectDesc family[] = {
    describe("split_toning", "Split Toning", category_looks,
             "One colour into the shadows, another into the highlights.",
             split_toning_params, std::size(split_toning_params), false, render_split_toning),
    describe("technicolor", "Technicolor", category_looks,
             "The dense, separated colours of old three-strip film.",
             technicolor_params, std::size(technicolor_params), false, render_technicolor),
    describe("day_for_night", "Day for Night", category_looks,
             "Turns daylight footage into a moonlit night; bright lights stay.",
             day_for_night_params, std::size(day_for_night_params), false, render_day_for_night),
    describe("film_print", "Film Print", category_looks,
             "The tone curve and colour of a projected film print.",
             film_print_params, std::size(film_print_params), false, render_film_print),
};

} // namespace

// The count must point to writable storage, as it is written unconditionally; it follows the
// array's size, 4 here.
const EffectDesc* looks_effects(int32_t* count)
{
    *count = static_cast<int32_t>(std::size(family));
    // Static storage: valid until the program ends, never freed by the caller.
    return family;
}

} // namespace brimbox
