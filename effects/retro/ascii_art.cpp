// ASCII Art: The picture typed in characters, light ones for dark places and heavy ones for bright.
#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc ascii_art_params[3] = {
    {"cell", "Character size", 8, 64, 22, 1, unit_pixels},
    {"colour", "Picture's colours", 0, 100, 0, 1, unit_percent},
    {"hue", "Ink colour", 0, 360, 130, 1, unit_degrees},
};

namespace {

struct AsciiArt {};

AsciiArt read_ascii_art(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_ascii_art(Image&, const AsciiArt&) {}

} // namespace

int32_t render_ascii_art(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, ascii_art_params, read_ascii_art, run_ascii_art);
}

} // namespace brimbox
