// How an editor shows one parameter of an effect, worked out from the
// catalogue alone, and the description files Kdenlive and Shotcut read.
//
// The editors reach the effects through the frei0r plug-ins, which take every
// parameter as a setting from 0 to 1 spread over the parameter's range:
// value = min + setting × (max − min). Each control here is that same line,
// shown in the parameter's own units.
#pragma once

#include <string>
#include <vector>

#include "framewick_brimbox.h"

namespace editor_files {

enum class ControlKind {
    number, // keyframable slider in the parameter's units
    toggle, // check box: a frei0r boolean
    choice, // drop-down list of named whole values
};

struct Control {
    const ParamDesc* param;
    ControlKind kind;
    int decimals;                    // digits after the point that step, range and default need
    std::string suffix;              // the unit as shown after a number: "%", " px", "°"
    std::vector<std::string> names;  // choice names for min, min + 1, ... max
};

Control control_of(const EffectDesc& effect, const ParamDesc& param);

// The frei0r setting (0..1) the plug-in turns into `value`.
double setting_of_value(const ParamDesc& param, double value);

// The shortest decimal text that reads back as exactly this double.
std::string number_text(double value);

// "26 px", "60%", "−90°": a value as the user reads it.
std::string with_unit(double value, const Control& control);

// The editors' name of an effect: its own, marked with the pack's, since
// editors list the effects of every pack side by side (Kdenlive has a
// "Technicolor" of its own).
std::string display_name(const EffectDesc& effect);

// Kdenlive: one effect description, <effect tag="frei0r.brimbox_ID">.
std::string kdenlive_effect_xml(const EffectDesc& effect);

// Shotcut: the two files of one filter folder.
std::string shotcut_meta_qml(const EffectDesc& effect);
std::string shotcut_ui_qml(const EffectDesc& effect);

// The MLT service of an effect's frei0r plug-in, and the file names used for it.
std::string service_name(const EffectDesc& effect);
std::string file_stem(const EffectDesc& effect);

} // namespace editor_files
