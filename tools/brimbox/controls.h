// The values an effect's controls take over time, from the command line's
// --set ID=VALUE (one value throughout) or --set ID=T:V,T:V,... (keyframes:
// seconds and values, linear between keys, held before the first and after
// the last), and the strict reading of decimal numbers that every numeric
// option shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framewick_brimbox.h"

namespace brimbox_cli {

struct Keyframe {
    double time;
    double value;
};

// One control's value over time; a constant is a single key.
struct Track {
    std::vector<Keyframe> keys;
    double at(double time) const;
};

// Every control of one effect, in the order of its parameter table.
struct Controls {
    std::vector<Track> tracks;
    std::vector<bool> given; // set on the command line, not the table default

    std::vector<double> at(double time) const;
    bool changes_over_time() const;
};

// Where the settings come from: --set for a render, which may be keyframed and
// passes values outside a control's range on with a warning; --frei0r, whose
// plug-ins hold values to the range and take one value a control.
enum class SettingsOption { set, frei0r };

// The effect's table defaults with each "ID=VALUE" or "ID=T:V,..." setting
// applied. Unknown ids, a control set twice, keys out of order and values that
// are not plain decimal numbers throw Failure(exit_usage).
Controls read_controls(const EffectDesc& effect, const std::vector<std::string>& settings,
                       SettingsOption option = SettingsOption::set);

// A plain decimal number such as 12, -0.5, .25 or 1e3: no hexadecimal, no
// "inf" or "nan", no spaces, no trailing text, not beyond the range of double.
std::optional<double> parse_decimal(std::string_view text);

} // namespace brimbox_cli
