// Shared strings of the descriptor tables and the five family accessors.
//
// Hosts may compare unit and category pointers, so every table points to the
// one string of each kind defined here (inline variables have one address in
// the whole library).
#pragma once

#include <cstdint>

#include "framewick_brimbox.h"

namespace brimbox {

inline constexpr char unit_percent[] = "%";
inline constexpr char unit_pixels[] = "px";
inline constexpr char unit_degrees[] = "\xC2\xB0";
inline constexpr char unit_seconds[] = "s";
inline constexpr char unit_multiple[] = "x";
inline constexpr char unit_none[] = "";

inline constexpr char category_looks[] = "Looks";
inline constexpr char category_light[] = "Light";
inline constexpr char category_glitch[] = "Glitch";
inline constexpr char category_stylize[] = "Stylize";
inline constexpr char category_distort[] = "Distort";

// The type of every render entry, for declaring them: `RenderEntry render_halation;`.
using RenderEntry = int32_t(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx);

// Each returns its family's first descriptor and stores the record count.
const EffectDesc* looks_effects(int32_t* count);
const EffectDesc* light_effects(int32_t* count);
const EffectDesc* retro_effects(int32_t* count);
const EffectDesc* paint_effects(int32_t* count);
const EffectDesc* distort_effects(int32_t* count);

// A descriptor record; the padding and reserved fields stay zero.
constexpr EffectDesc describe(const char* id, const char* name, const char* category, const char* description,
                              const ParamDesc* params, int32_t param_count, bool time_dependent,
                              RenderFn render)
{
    return EffectDesc{id, name, category, description, params, param_count, 0, 0, time_dependent ? 1 : 0, 0,
                      render};
}

} // namespace brimbox
