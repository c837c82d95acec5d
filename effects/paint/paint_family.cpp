// Paintings and prints: the family's descriptor table, in catalogue order.
#include <iterator>

#include "effects/paint/paint.h"
#include "plugin/descriptors.h"

namespace brimbox {

namespace {

// Gathers the seven effects into one constant array, each entry joining an effect's texts and
// category to its parameter table and render entry. Each parameter count is taken from the
// declared array, so it follows the bound in the header. constinit makes the build fail if an
// entry needs run-time initialisation, so code that runs during start-up can already read the
// table. paint_effects hands out the array with its length.
constinit const EffectDesc family[] = {
    describe("oil_paint", "Oil Paint", category_stylize,
             "Flat strokes of colour with clear edges, as painted in oil.",
             oil_paint_params, std::size(oil_paint_params), false, render_oil_paint),
    describe("watercolor", "Watercolor", category_stylize,
             "Thin washes on grained paper, darker where they meet.",
             watercolor_params, std::size(watercolor_params), false, render_watercolor),
    describe("crystallize", "Crystallize", category_stylize,
             "The picture in facets, like stained glass.",
             crystallize_params, std::size(crystallize_params), false, render_crystallize),
    describe("frosted_glass", "Frosted Glass", category_stylize,
             "The picture seen through frosted glass.",
             frosted_glass_params, std::size(frosted_glass_params), false, render_frosted_glass),
    describe("blueprint", "Blueprint", category_stylize,
             "White lines on blue squared paper, like a technical drawing.",
             blueprint_params, std::size(blueprint_params), false, render_blueprint),
    describe("engraving", "Engraving", category_stylize,
             "Tone as the thickness of lines, like the portrait on a banknote.",
             engraving_params, std::size(engraving_params), false, render_engraving),
    describe("pop_art", "Pop Art", category_stylize,
             "The picture in panels, each in its own loud colours.",
             pop_art_params, std::size(pop_art_params), false, render_pop_art),
};

} // namespace

// count must point to writable storage, as it is set unconditionally, to 7 for this table.
const EffectDesc* paint_effects(int32_t* count)
{
    *count = static_cast<int32_t>(std::size(family));
    // The array has static storage duration, so the pointer stays valid and callers must not free
    // it.
    return family;
}

} // namespace brimbox
