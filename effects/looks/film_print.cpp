// Film Print: The tone curve and colour of a projected film print.
#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc film_print_params[3] = {
    {"amount", "Amount", 0, 100, 75, 1, unit_percent},
    {"density", "Density", 0, 100, 50, 1, unit_percent},
    {"warmth", "Warmth", 0, 100, 30, 1, unit_percent},
};

namespace {

struct FilmPrint {};

FilmPrint read_film_print(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_film_print(Image&, const FilmPrint&) {}

} // namespace

int32_t render_film_print(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, film_print_params, read_film_print, run_film_print);
}

} // namespace brimbox
