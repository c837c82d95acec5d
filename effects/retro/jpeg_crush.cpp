// JPEG Crush: Blocks and smeared colour, like a picture saved far too small.
#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"

namespace brimbox {

const ParamDesc jpeg_crush_params[2] = {
    {"quality", "Quality", 1, 60, 8, 1, unit_none},
    {"size", "Block size", 1, 8, 2, 1, unit_multiple},
};

namespace {

struct JpegCrush {};

JpegCrush read_jpeg_crush(const ParamReader&) { return {}; }

// Not built yet: the picture passes through.
void run_jpeg_crush(Image&, const JpegCrush&) {}

} // namespace

int32_t render_jpeg_crush(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    return render_effect(frame, values, count, ctx, jpeg_crush_params, read_jpeg_crush, run_jpeg_crush);
}

} // namespace brimbox
