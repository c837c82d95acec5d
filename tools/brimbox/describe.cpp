// brimbox list and brimbox info: the catalogue for people (aligned text), for
// programs (JSON with every field) and for the shell's completion (ids alone),
// and the frei0r settings that stand for values in an effect's own units.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "controls.h"
#include "failure.h"
#include "hosts/controls.h"
#include "hosts/frei0r_settings.h"
#include "pack.h"

namespace brimbox_cli {

namespace {

// Text that fills or exceeds the width still gets one space, so neighbouring columns never run
// together. The width counts bytes.
std::string padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// The words go into the JSON and the table, and print_parameter_table compares with "number" to
// leave that cell blank, so a change here must be made there too.
const char* kind_name(const ParamDesc& p)
{
    switch (brimbox_hosts::control_kind(p)) {
    case brimbox_hosts::ControlKind::switch_: return "switch";
    case brimbox_hosts::ControlKind::whole_number: return "whole number";
    // Leaves the switch for the shared return below. Without a default label, a compiler can warn
    // when a new kind is not handled.
    case brimbox_hosts::ControlKind::number: break;
    }
    return "number";
}

// ---- JSON -----------------------------------------------------------------

std::string json_string(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        // Where char is signed, UTF-8 bytes would be negative and count as control characters in
        // the test below; the unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(*c);
        if (*c == '"' || *c == '\\') out += {'\\', *c};
        else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else out += *c; // UTF-8 passes as it is
    }
    return out + "\"";
}

// The shortest text that reads back as the same double.
std::string json_number(double value)
{
    // Enough for any double, whose shortest form has at most 24 characters. to_chars ignores the
    // locale, so the decimal mark stays a point as JSON needs, and it writes no terminator, hence
    // the string built from two pointers. The value must be finite, as JSON has no infinity or
    // NaN.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// indent is that of the closing brace. The opening brace has none and no newline follows the
// object, so the caller can place it after a comma or on its own.
std::string json_effect(const EffectDesc& e, const std::string& indent)
{
    const std::string in = indent + "  ";
    std::string out = "{\n" + in + "\"id\": " + json_string(e.id) + ",\n" + in + "\"name\": " + json_string(e.name) +
                      ",\n" + in + "\"category\": " + json_string(e.category) + ",\n" + in +
                      "\"description\": " + json_string(e.description) + ",\n" + in +
                      "\"time_dependent\": " + (e.time_dependent ? "true" : "false") + ",\n" + in + "\"params\": [";
    for (int32_t i = 0; i < e.param_count; ++i) {
        const ParamDesc& p = e.params[i];
        // The comma goes before each entry but the first, so none trails after the last.
        out += std::string(i ? "," : "") + "\n" + in + "  {\"id\": " + json_string(p.id) +
               ", \"label\": " + json_string(p.label) + ", \"min\": " + json_number(p.min) +
               ", \"max\": " + json_number(p.max) + ", \"default\": " + json_number(p.default_value) +
               ", \"step\": " + json_number(p.step) + ", \"unit\": " + json_string(p.unit) +
               ", \"kind\": " + json_string(kind_name(p)) + "}";
    }
    // Without parameters the brackets close on the same line, as [].
    return out + (e.param_count ? "\n" + in : "") + "]\n" + indent + "}";
}

// ---- Text -----------------------------------------------------------------

void print_parameter_table(const EffectDesc& e)
{
    const std::vector<std::string> heading = {"Parameter", "Label", "Min", "Max", "Default", "Step", "Unit", "Kind"};
    // The heading is row 0, so it takes part in the widths and the alignment like the data.
    std::vector<std::vector<std::string>> rows = {heading};
    for (int32_t i = 0; i < e.param_count; ++i) {
        const ParamDesc& p = e.params[i];
        const std::string kind = kind_name(p);
        rows.push_back({p.id, p.label, format_number(p.min), format_number(p.max), format_number(p.default_value),
                        format_number(p.step), p.unit, kind == "number" ? "" : kind});
    }
    std::vector<size_t> widths(heading.size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            // Min, Max, Default and Step. These positions follow the order of heading and of the
            // rows pushed above, so a new column means changing all three.
            const bool numeric = c >= 2 && c <= 5; // numbers line up on the right
            // Cannot underflow, because widths holds the longest cell of the column.
            const std::string gap(widths[c] - row[c].size(), ' ');
            line += (numeric ? gap + row[c] : row[c] + gap) + "  ";
        }
        // Drops the padding after the last filled cell; Unit and Kind are often blank.
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << "  " << line << "\n";
    }
}

// The shortest setting from which the plug-in gets the same single-precision
// value (what the effect computes with) as from the exact one.
std::string setting_text(const ParamDesc& p, double setting)
{
    const auto wanted = static_cast<float>(brimbox_hosts::frei0r_value(p, setting));
    // Tries one significant digit, then more, until the value matches. A setting of 0.8 is done at
    // the first try, since "0.8" reads back as the same double. If 16 digits do not do it,
    // json_number gives the exact text.
    for (int digits = 1; digits < 17; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, setting);
        if (static_cast<float>(brimbox_hosts::frei0r_value(p, std::strtod(text, nullptr))) == wanted) return text;
    }
    return json_number(setting);
}

// "brimbox info halation --frei0r amount=80" prints the settings frei0r hosts
// take: ffmpeg's in parameter order, up to the last one given (the rest keep
// their defaults), melt's by id for the given ones.
void print_frei0r_settings(const EffectDesc& e, const std::vector<std::string>& settings)
{
    const Controls controls = read_controls(e, settings, SettingsOption::frei0r);
    // Stays -1 when nothing was given; the loop below then does not run and both lists stay empty.
    int32_t last_given = -1;
    for (int32_t i = 0; i < e.param_count; ++i)
        if (controls.given[i]) last_given = i;
    std::string ffmpeg, melt;
    // ffmpeg's values are told apart by position alone, so parameters before the last given one
    // must be written even if they were not given. If only the third is given, ffmpeg gets three
    // values and melt one.
    for (int32_t i = 0; i <= last_given; ++i) {
        const ParamDesc& p = e.params[i];
        // Only the first key counts, as these settings hold one fixed value.
        const double value = controls.tracks[i].keys.front().value;
        const double setting = brimbox_hosts::frei0r_setting(p, value);
        const bool on = setting >= 0.5;
        ffmpeg += i ? "|" : ":";
        // ffmpeg gets a switch as y or n, while melt below gets the number.
        ffmpeg += brimbox_hosts::is_switch(p) ? std::string(on ? "y" : "n") : setting_text(p, setting);
        if (controls.given[i]) melt += std::string(" ") + p.id + "=" + setting_text(p, setting);
        // A switch is noted for any value but exactly 0 or 1, another parameter only when it lies
        // outside min and max.
        const bool held = brimbox_hosts::is_switch(p) ? value != (on ? 1.0 : 0.0) : value < p.min || value > p.max;
        // The note goes to standard error, so the two lines on standard output can still be piped
        // or copied.
        if (controls.given[i] && held)
            std::cerr << "brimbox: note: " << p.id << "=" << format_number(value) << " lies outside its range; the plug-in takes "
                      << format_number(brimbox_hosts::frei0r_value(p, setting)) << "\n";
    }
    // The quotes keep the shell from taking | as a pipe.
    std::cout << "ffmpeg: -vf \"frei0r=brimbox_" << e.id << ffmpeg << "\"\n"
              << "melt:   -filter frei0r.brimbox_" << e.id << melt << "\n";
}

} // namespace

int list_command(const ListRequest& request)
{
    const Pack pack = load_pack(request.plugin);
    // If both are asked for, the plain ids win over JSON.
    if (request.ids) {
        for (const auto& e : pack.effects()) std::cout << e.id << "\n";
        return exit_ok;
    }
    if (request.json) {
        const PluginInfo& info = *pack.info;
        std::cout << "{\n  \"library\": " << json_string(pack.path.c_str())
                  << ",\n  \"interface_version\": " << info.interface_version
                  << ",\n  \"pack_id\": " << json_string(info.pack_id)
                  << ",\n  \"pack_name\": " << json_string(info.pack_name)
                  << ",\n  \"pack_version\": " << json_string(info.pack_version)
                  << ",\n  \"vendor\": " << json_string(info.vendor)
                  << ",\n  \"description\": " << json_string(info.description) << ",\n  \"effects\": [";
        for (size_t i = 0; i < pack.effects().size(); ++i)
            std::cout << (i ? ",\n    " : "\n    ") << json_effect(pack.effects()[i], "    ");
        // An empty catalogue closes its bracket at once, as [].
        std::cout << (pack.effects().empty() ? "]\n}\n" : "\n  ]\n}\n");
        return exit_ok;
    }
    // A first pass finds the column widths and the categories, in order of first appearance,
    // before anything is printed.
    size_t id_width = 0, name_width = 0;
    std::vector<std::string> categories;
    for (const auto& e : pack.effects()) {
        id_width = std::max(id_width, std::strlen(e.id));
        name_width = std::max(name_width, std::strlen(e.name));
        if (std::find(categories.begin(), categories.end(), e.category) == categories.end())
            categories.push_back(e.category);
    }
    std::cout << pack.info->pack_name << " " << pack.info->pack_version << ": " << pack.info->effect_count
              << " effects, from " << pack.path << "\n";
    for (const auto& category : categories) {
        std::cout << "\n" << category << "\n";
        for (const auto& e : pack.effects()) {
            // category is a std::string, so this compares the text and not the pointers. Effects
            // of one category are gathered here even if they are scattered in the catalogue.
            if (category != e.category) continue;
            // Both markers are six characters wide, so the descriptions line up.
            std::cout << "  " << padded(e.id, id_width + 2) << padded(e.name, name_width + 2)
                      << (e.time_dependent ? "time  " : "      ") << e.description << "\n";
        }
    }
    std::cout << "\n'time': the picture changes with time. 'brimbox info EFFECT' shows an effect's parameters.\n";
    return exit_ok;
}

int info_command(const InfoRequest& request)
{
    const Pack pack = load_pack(request.plugin);
    const EffectDesc& e = find_effect(pack, request.effect);
    // The forms exclude each other in this order: frei0r settings, ids, JSON, then text.
    if (!request.frei0r.empty()) {
        print_frei0r_settings(e, request.frei0r);
        return exit_ok;
    }
    if (request.ids) {
        for (int32_t i = 0; i < e.param_count; ++i) std::cout << e.params[i].id << "\n";
        return exit_ok;
    }
    if (request.json) {
        std::cout << json_effect(e, "") << "\n";
        return exit_ok;
    }
    std::cout << e.name << " (" << e.id << "), category " << e.category << "\n" << e.description << "\n"
              << (e.time_dependent ? "Changes with time: render sequences with --frames FIRST:LAST --fps F.\n"
                                   : "Does not change with time.\n");
    // Must return before the example below, which reads the first parameter.
    if (e.param_count == 0) {
        std::cout << "\nNo parameters.\n";
        return exit_ok;
    }
    std::cout << "\n";
    print_parameter_table(e);
    const ParamDesc& first = e.params[0];
    // The example uses the parameter's own default.
    std::cout << "\nSwitches are on at 0.5 and above; effects round whole numbers to the nearest.\n"
              << "Example: brimbox render " << e.id << " in.png out.png --set " << first.id << "="
              << format_number(first.default_value) << "\n";
    return exit_ok;
}

} // namespace brimbox_cli
