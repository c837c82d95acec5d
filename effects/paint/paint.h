// Paintings and prints: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"

namespace brimbox {

extern const ParamDesc oil_paint_params[2];
int32_t render_oil_paint(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc watercolor_params[3];
int32_t render_watercolor(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc crystallize_params[3];
int32_t render_crystallize(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc frosted_glass_params[2];
int32_t render_frosted_glass(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc blueprint_params[3];
int32_t render_blueprint(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc engraving_params[4];
int32_t render_engraving(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc pop_art_params[3];
int32_t render_pop_art(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

} // namespace brimbox
