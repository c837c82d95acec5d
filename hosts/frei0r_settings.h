// frei0r settings run from 0 to 1; the pack's controls each have their own
// range. The frei0r plug-ins spread 0..1 over the range (switches are
// booleans), and brimbox prints the settings for values given in real units.
#pragma once

#include <algorithm>
#include <cmath>

#include "hosts/controls.h"

namespace brimbox_hosts {

// The frei0r setting that stands for `value`, held to the control's range.
inline double frei0r_setting(const ParamDesc& p, double value)
{
    if (is_switch(p)) return value >= 0.5 ? 1.0 : 0.0;
    if (!(p.max > p.min)) return 0.0;
    return (std::clamp(value, p.min, p.max) - p.min) / (p.max - p.min);
}

// A frei0r setting in the control's own range. Settings outside 0..1 are held
// to its ends and one that is not a number counts as 0, so the effect only
// ever sees values its controls could give. Hosts read the default back and
// store it, MLT with six significant digits (0.183673 for a duration of 2 s in
// 0.2..10 s); a setting that close to the default gives the table default
// exactly, so an untouched control renders as the library's defaults do.
inline double frei0r_value(const ParamDesc& p, double setting)
{
    if (is_switch(p)) return setting >= 0.5 ? 1.0 : 0.0;
    if (std::fabs(setting - frei0r_setting(p, p.default_value)) <= 1e-6) return p.default_value;
    const double v = setting >= 0.0 ? std::min(setting, 1.0) : 0.0;
    return std::clamp(p.min + v * (p.max - p.min), p.min, p.max);
}

} // namespace brimbox_hosts
