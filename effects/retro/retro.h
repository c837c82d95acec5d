// Glitch and retro screens: parameter tables and render entries of the family.
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"

namespace brimbox {

extern const ParamDesc pixel_sort_params[4];
int32_t render_pixel_sort(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc jpeg_crush_params[2];
int32_t render_jpeg_crush(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc hologram_params[4];
int32_t render_hologram(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc tv_roll_params[4];
int32_t render_tv_roll(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc retro_dither_params[3];
int32_t render_retro_dither(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

extern const ParamDesc ascii_art_params[3];
int32_t render_ascii_art(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

} // namespace brimbox
