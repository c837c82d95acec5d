// What kind of control a parameter is, read from its descriptor alone: the
// catalogue has no field for it, so every host of the pack decides it here,
// the same way.
#pragma once

#include <cmath>

#include "framewick_brimbox.h"

namespace brimbox_hosts {

enum class ControlKind { number, whole_number, switch_ };

// A switch runs from 0 to 1 in steps of 1 without a unit. A whole number (a
// count or a numbered choice, which effects round) has no unit, a whole step
// and whole ends, and is never negative; anything else is a number, such as a
// unitless balance from -100 to 100 that the effect scales.
inline ControlKind control_kind(const ParamDesc& p)
{
    if (p.unit[0] != '\0') return ControlKind::number;
    if (p.min == 0.0 && p.max == 1.0 && p.step == 1.0) return ControlKind::switch_;
    auto whole = [](double v) { return std::isfinite(v) && std::trunc(v) == v; };
    if (whole(p.step) && p.step >= 1.0 && whole(p.min) && whole(p.max) && p.min >= 0.0)
        return ControlKind::whole_number;
    return ControlKind::number;
}

inline bool is_switch(const ParamDesc& p) { return control_kind(p) == ControlKind::switch_; }

} // namespace brimbox_hosts
