// Kdenlive's description of one effect: the XML it reads from its effects
// folders to build the effect's panel.
//
// Kdenlive keeps the value MLT holds (here the frei0r setting, 0..1) and shows
// it multiplied by the parameter's `factor`; `min`, `max`, `decimals` and
// `suffix` describe the number shown, `default` is in MLT's terms. It has no
// offset: the shown number is always setting × factor. A range that starts at
// 0 is therefore shown exactly in its own units (factor = max). A range that
// starts elsewhere (Radius 2 to 120 px) is shown as the amount above its start
// (0 to 118 px above 2 px), which keeps the unit, the step and the exact
// value; the control's name says so.
#include <sstream>

#include "editor_controls.h"

namespace editor_files {

namespace {

std::string xml_escaped(const std::string& text)
{
    std::string out;
    for (char c : text) switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    return out;
}

std::string shown_name(const Control& c)
{
    const ParamDesc& p = *c.param;
    if (c.kind != ControlKind::number || p.min == 0.0) return p.label;
    return std::string(p.label) + " above " + with_unit(p.min, c);
}

std::string comment(const Control& c)
{
    const ParamDesc& p = *c.param;
    if (c.kind == ControlKind::toggle) return std::string(p.label) + ", on or off.";
    std::string text = std::string(p.label) + ", " + with_unit(p.min, c) + " to " + with_unit(p.max, c) +
                       ", default " + with_unit(p.default_value, c) + ".";
    if (c.kind == ControlKind::number && p.min != 0.0) text += " Shown as the amount above " + with_unit(p.min, c) + ".";
    return text;
}

void write_parameter(std::ostream& out, const Control& c)
{
    const ParamDesc& p = *c.param;
    const std::string setting_of_default = number_text(setting_of_value(p, p.default_value));
    out << "    <parameter name=\"" << xml_escaped(p.id) << "\"";
    switch (c.kind) {
    case ControlKind::toggle:
        out << " type=\"bool\" default=\"" << setting_of_default << "\">\n";
        break;
    case ControlKind::choice: {
        out << " type=\"list\" default=\"" << setting_of_default << "\" paramlist=\"";
        for (double v = p.min; v <= p.max; v += 1.0) out << (v > p.min ? ";" : "") << number_text(setting_of_value(p, v));
        out << "\">\n        <paramlistdisplay>";
        for (size_t i = 0; i < c.names.size(); ++i) out << (i > 0 ? "," : "") << xml_escaped(c.names[i]);
        out << "</paramlistdisplay>\n";
        break;
    }
    case ControlKind::number:
        out << " type=\"animated\" default=\"" << setting_of_default << "\" min=\"0\" max=\""
            << number_text(p.max - p.min) << "\" factor=\"" << number_text(p.max - p.min) << "\" decimals=\""
            << std::max(1, c.decimals) << "\" suffix=\"" << xml_escaped(c.suffix) << "\">\n";
        break;
    }
    out << "        <name>" << xml_escaped(shown_name(c)) << "</name>\n"
        << "        <comment>" << xml_escaped(comment(c)) << "</comment>\n"
        << "    </parameter>\n";
}

} // namespace

std::string kdenlive_effect_xml(const EffectDesc& effect)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!DOCTYPE kpartgui>\n"
        << "<!-- Written from the Framewick Brimbox catalogue by brimbox_editor_files. -->\n"
        << "<effect tag=\"" << service_name(effect) << "\" id=\"" << service_name(effect) << "\">\n"
        << "    <name>" << xml_escaped(display_name(effect)) << "</name>\n"
        << "    <description>" << xml_escaped(effect.description) << "</description>\n"
        << "    <author>Framewick Brimbox</author>\n";
    for (int32_t i = 0; i < effect.param_count; ++i) write_parameter(out, control_of(effect, effect.params[i]));
    out << "</effect>\n";
    return out.str();
}

} // namespace editor_files
