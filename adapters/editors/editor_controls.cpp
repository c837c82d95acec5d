/*
 * Works out how one catalogue parameter is shown, and supplies the number text, settings and names
 * that the editors' files are built from. control_of tests for a switch first, then for named
 * choices, and otherwise makes a number, so a switch never searches the description. No state is
 * kept between calls. number_text carries much of the rest: it matches the numbers in a
 * description's list, gives the digits to count and writes the value before a unit.
 */
#include "editor_controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace editor_files {

namespace {

// The frei0r plug-ins' rule: a unitless parameter that is either 0 or 1.
bool is_switch(const ParamDesc& p)
{
    return p.min == 0.0 && p.max == 1.0 && p.step == 1.0 && p.unit[0] == '\0';
}

bool is_whole(double v)
{
    return std::isfinite(v) && v == std::floor(v);
}

// Counts in the shortest text, so 0.25 gives 2 and 3 gives 0. Text in exponent form, such as
// 1e-07, takes the cap of 6.
int digits_after_point(double v)
{
    const std::string text = number_text(v);
    if (text.find_first_of("eE") != std::string::npos) return 6;
    const size_t point = text.find('.');
    return point == std::string::npos ? 0 : std::min(6, int(text.size() - point - 1));
}

std::string capitalised(std::string s)
{
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
    return s;
}

// A choice's names, where the effect's description lists them: "Palettes: 1
// black and white, 2 handheld green, ... 5 amber." names the values 1 to 5 of
// the parameter labelled "Palette". Empty unless every whole value of the range
// is named, in order.
std::vector<std::string> choice_names(const EffectDesc& effect, const ParamDesc& p)
{
    if (p.unit[0] != '\0' || p.step != 1.0 || !is_whole(p.min) || !is_whole(p.max) || p.max - p.min > 15)
        return {};
    const std::string description = effect.description;
    size_t at = std::string::npos;
    for (const std::string& heading : {std::string(p.label) + ": ", std::string(p.label) + "s: "})
        if ((at = description.find(heading)) != std::string::npos) {
            at += heading.size();
            break;
        }
    if (at == std::string::npos) return {};
    const size_t end = description.find('.', at);
    const std::string list = description.substr(at, end == std::string::npos ? std::string::npos : end - at);

    std::vector<std::string> names;
    size_t from = 0;
    // With min 1 and max 5 the items must open with "1 ", "2 " and so on; a gap, a wrong order or
    // an early end gives an empty result.
    for (double expected = p.min; expected <= p.max; expected += 1.0) {
        const size_t comma = list.find(", ", from);
        const std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // The space keeps 1 from matching an item that starts with 10.
        const std::string number = number_text(expected) + " ";
        if (item.rfind(number, 0) != 0 || item.size() == number.size()) return {};
        names.push_back(capitalised(item.substr(number.size())));
        if (comma == std::string::npos) return expected == p.max ? names : std::vector<std::string>{};
        from = comma + 2;
    }
    return {}; // more names than values
}

} // namespace

Control control_of(const EffectDesc& effect, const ParamDesc& param)
{
    // The control keeps the parameter's address, so the catalogue entry must outlive it.
    Control c{&param, ControlKind::number, 0, param.unit, {}};
    if (std::strcmp(param.unit, "px") == 0 || std::strcmp(param.unit, "s") == 0) c.suffix = std::string(" ") + param.unit;
    if (is_switch(param)) {
        c.kind = ControlKind::toggle;
        return c;
    }
    c.names = choice_names(effect, param);
    if (!c.names.empty()) {
        c.kind = ControlKind::choice;
        return c;
    }
    for (double v : {param.step, param.min, param.max, param.default_value})
        c.decimals = std::max(c.decimals, digits_after_point(v));
    return c;
}

double setting_of_value(const ParamDesc& param, double value)
{
    if (is_switch(param)) return value >= 0.5 ? 1.0 : 0.0;
    // Needs max to differ from min. For a range of 2 to 120, 61 gives 59 / 118 = 0.5.
    return (value - param.min) / (param.max - param.min);
}

std::string number_text(double value)
{
    if (value == 0.0) return "0"; // never "-0"
    char text[32];
    // to_chars writes no terminating zero, so the text's end comes from the pointer it returns.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string with_unit(double value, const Control& control)
{
    const std::string number = number_text(value);
    return (value < 0 ? "\u2212" + number.substr(1) : number) + control.suffix;
}

std::string display_name(const EffectDesc& effect)
{
    return std::string(effect.name) + " (Brimbox)";
}

std::string service_name(const EffectDesc& effect)
{
    return "frei0r." + file_stem(effect);
}

// The tool clears old output by this same prefix, so the two must change together.
std::string file_stem(const EffectDesc& effect)
{
    return std::string("brimbox_") + effect.id;
}

} // namespace editor_files
