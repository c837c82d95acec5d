// What an effect file needs to describe itself, and the shared strings of the descriptors.
//
// Hosts may compare unit and category pointers, so every descriptor points to the
// one string of each kind defined here (inline variables have one address in
// the whole library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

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

// Whether an effect's picture changes with the context's time.
enum class Timing { Still, Moving };

// A descriptor record; the padding and reserved fields stay zero.
template <size_t ControlCount>
constexpr EffectDesc describe(const char* id, const char* name, const char* category, const char* description,
                              const ParamDesc (&controls)[ControlCount], Timing timing, RenderFn render)
{
    return EffectDesc{id, name, category, description, controls, static_cast<int32_t>(ControlCount), 0, 0,
                      timing == Timing::Moving ? 1 : 0, 0, render};
}

// The descriptor of every effect in the catalogue list, each defined beside its
// effect's body: effect::halation and so on.
namespace effect {
#define BRIMBOX_EFFECT(id) extern const EffectDesc id;
#include "plugin/effect_list.inc"
#undef BRIMBOX_EFFECT
} // namespace effect

} // namespace brimbox
