// The Kdenlive and Shotcut description files the build wrote, read back the
// way the editors read them and held against the library's catalogue: every
// effect has both, and every control's shown range, steps and default land on
// the frei0r setting that the plug-in turns into the library's own value.
#include <expat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framewick_brimbox.h"

namespace {

namespace fs = std::filesystem;

const fs::path files_dir = BRIMBOX_EDITOR_FILES_DIR;

std::vector<const EffectDesc*> catalogue()
{
    const PluginInfo* info = framewick_plugin_info();
    std::vector<const EffectDesc*> effects;
    for (int32_t i = 0; info != nullptr && i < info->effect_count; ++i) effects.push_back(&info->effects[i]);
    return effects;
}

bool is_switch(const ParamDesc& p)
{
    return p.min == 0 && p.max == 1 && p.step == 1 && p.unit[0] == '\0';
}

// What the frei0r plug-in hands the library for a setting: the setting spread
// over the range, a switch on from 0.5. The library works in single precision,
// so that is the precision at which two values must agree.
float library_value(const ParamDesc& p, double setting)
{
    if (is_switch(p)) return setting >= 0.5 ? 1.0f : 0.0f;
    return float(p.min + std::clamp(setting, 0.0, 1.0) * (p.max - p.min));
}

double number(const std::string& text)
{
    size_t used = 0;
    const double v = std::stod(text, &used);
    EXPECT_EQ(used, text.size()) << "not a number: " << text;
    return v;
}

std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the entries of `dir` that start with "brimbox_".
std::vector<std::string> pack_entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("brimbox_", 0) == 0) names.push_back(entry.path().filename());
    return names;
}

// Every value a control can take: min, min + step, ... max.
std::vector<double> steps_of(const ParamDesc& p)
{
    std::vector<double> values;
    const double count = std::round((p.max - p.min) / p.step);
    for (double k = 0; k <= count; ++k) values.push_back(k == count ? p.max : p.min + k * p.step);
    return values;
}

// Parameters whose whole values have names (in the effect's description):
// Retro Dither's palettes and Pixel Stretch's directions. Both editors show
// them as lists; every other parameter that is not a switch is a number.
const std::map<std::string, std::vector<std::string>> named_choices = {
    {"retro_dither.palette", {"Black and white", "Handheld green", "CGA", "Sixteen colours", "Amber"}},
    {"pixel_stretch.direction", {"Right", "Left", "Down", "Up"}}};

bool is_named_choice(const EffectDesc& e, const ParamDesc& p)
{
    return named_choices.count(std::string(e.id) + "." + p.id) > 0;
}

// ---- Kdenlive ---------------------------------------------------------------

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<XmlElement> children;

    std::vector<const XmlElement*> all(const std::string& child_name) const
    {
        std::vector<const XmlElement*> found;
        for (const XmlElement& c : children)
            if (c.name == child_name) found.push_back(&c);
        return found;
    }
    std::string text_of(const std::string& child_name) const
    {
        const auto found = all(child_name);
        return found.size() == 1 ? found[0]->text : "<missing or repeated " + child_name + ">";
    }
    std::string attribute(const std::string& key) const
    {
        const auto at = attributes.find(key);
        return at != attributes.end() ? at->second : "";
    }
};

// The document's root element, parsed by expat; fails the test on malformed XML.
XmlElement parse_xml(const std::string& text)
{
    struct Parse {
        XmlElement document;
        std::vector<XmlElement*> open{&document};
    } parse;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* p = static_cast<Parse*>(data);
            XmlElement& e = p->open.back()->children.emplace_back();
            e.name = name;
            for (int i = 0; attributes[i] != nullptr; i += 2) e.attributes[attributes[i]] = attributes[i + 1];
            p->open.push_back(&e);
        },
        [](void* data, const XML_Char*) { static_cast<Parse*>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
        static_cast<Parse*>(data)->open.back()->text.append(s, size_t(length));
    });
    const bool parsed = XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
    EXPECT_TRUE(parsed) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                        << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    return parse.document.children.size() == 1 ? parse.document.children[0] : XmlElement{};
}

fs::path kdenlive_file(const EffectDesc& e)
{
    return files_dir / "kdenlive" / (std::string("brimbox_") + e.id + ".xml");
}

TEST(KdenliveEffects, EveryEffectHasOneDescriptionNamingItsPlugin)
{
    const auto effects = catalogue();
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(pack_entries(files_dir / "kdenlive").size(), effects.size());
    for (const EffectDesc* e : effects) {
        SCOPED_TRACE(e->id);
        const XmlElement effect = parse_xml(file_text(kdenlive_file(*e)));
        const std::string service = std::string("frei0r.brimbox_") + e->id;
        EXPECT_EQ(effect.name, "effect");
        EXPECT_EQ(effect.attribute("tag"), service);
        EXPECT_EQ(effect.attribute("id"), service);
        EXPECT_EQ(effect.text_of("name"), std::string(e->name) + " (Brimbox)");
        EXPECT_EQ(effect.text_of("description"), e->description);
        EXPECT_EQ(effect.text_of("author"), "Framewick Brimbox");
        const auto parameters = effect.all("parameter");
        ASSERT_EQ(parameters.size(), size_t(e->param_count));
        for (int32_t i = 0; i < e->param_count; ++i) EXPECT_EQ(parameters[size_t(i)]->attribute("name"), e->params[i].id);
    }
}

// Kdenlive shows setting × factor, between min and max, with `decimals`
// digits, and stores `default` as the setting itself.
void check_kdenlive_number(const ParamDesc& p, const XmlElement& x)
{
    static const std::map<std::string, std::string> suffix_of_unit = {
        {"%", "%"}, {"px", " px"}, {"\u00b0", "\u00b0"}, {"s", " s"}, {"x", "x"}, {"", ""}};
    EXPECT_EQ(x.attribute("type"), "animated");
    EXPECT_EQ(x.attribute("suffix"), suffix_of_unit.at(p.unit));
    const double factor = number(x.attribute("factor"));
    EXPECT_EQ(number(x.attribute("min")), 0.0);
    EXPECT_EQ(number(x.attribute("max")) / factor, 1.0) << "the shown range must end where the setting does";

    // Without an offset in Kdenlive, a range that does not start at 0 is shown
    // from its start, and the name must say from where.
    const std::string name = x.text_of("name");
    if (p.min == 0) {
        EXPECT_EQ(name, p.label);
    } else {
        const std::string above = std::string(p.label) + " above ";
        ASSERT_EQ(name.rfind(above, 0), 0u) << name;
        std::string start = name.substr(above.size());
        if (start.rfind("\u2212", 0) == 0) start = "-" + start.substr(3);
        EXPECT_EQ(std::stod(start), p.min) << name;
    }
    // Every step of the control, as shown, is the library's value less the start.
    // Kdenlive cuts the fraction off in a box without decimals, so that a
    // setting read back a hair low would show one less: one decimal at least.
    EXPECT_GE(number(x.attribute("decimals")), 1);
    const double decimals_scale = std::pow(10.0, number(x.attribute("decimals")));
    for (double v : steps_of(p)) {
        const double shown = v - p.min;
        EXPECT_NEAR(std::round(shown * decimals_scale), shown * decimals_scale, 1e-6) << "step " << v << " not shown";
        EXPECT_EQ(library_value(p, shown / factor), float(v)) << "shown " << shown;
    }
    const double default_setting = number(x.attribute("default"));
    EXPECT_EQ(library_value(p, default_setting), float(p.default_value));
    EXPECT_EQ(float(default_setting * factor + p.min), float(p.default_value));
}

void check_kdenlive_choice(const EffectDesc& e, const ParamDesc& p, const XmlElement& x)
{
    EXPECT_EQ(x.attribute("type"), "list");
    std::vector<std::string> settings, names;
    std::string item;
    for (std::istringstream in(x.attribute("paramlist")); std::getline(in, item, ';');) settings.push_back(item);
    for (std::istringstream in(x.text_of("paramlistdisplay")); std::getline(in, item, ',');) names.push_back(item);
    const std::vector<double> values = steps_of(p);
    ASSERT_EQ(settings.size(), values.size());
    EXPECT_EQ(names, named_choices.at(std::string(e.id) + "." + p.id));
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(library_value(p, number(settings[i])), float(values[i]));
    EXPECT_EQ(library_value(p, number(x.attribute("default"))), float(p.default_value));
    EXPECT_NE(std::find(settings.begin(), settings.end(), x.attribute("default")), settings.end());
}

TEST(KdenliveEffects, ShownRangesAndDefaultsLandOnTheLibrarysValues)
{
    for (const EffectDesc* e : catalogue()) {
        const XmlElement effect = parse_xml(file_text(kdenlive_file(*e)));
        const auto parameters = effect.all("parameter");
        ASSERT_EQ(parameters.size(), size_t(e->param_count)) << e->id;
        for (int32_t i = 0; i < e->param_count; ++i) {
            const ParamDesc& p = e->params[i];
            const XmlElement& x = *parameters[size_t(i)];
            SCOPED_TRACE(std::string(e->id) + "." + p.id);
            if (is_switch(p)) {
                EXPECT_EQ(x.attribute("type"), "bool");
                EXPECT_EQ(x.attribute("default"), p.default_value >= 0.5 ? "1" : "0");
            } else if (is_named_choice(*e, p)) {
                check_kdenlive_choice(*e, p, x);
            } else {
                check_kdenlive_number(p, x);
            }
        }
    }
}

// ---- Shotcut ----------------------------------------------------------------

fs::path shotcut_dir(const EffectDesc& e)
{
    return files_dir / "shotcut" / (std::string("brimbox_") + e.id);
}

// Brackets pair up outside strings and comments: QML's block structure.
bool brackets_balance(const std::string& qml)
{
    std::string open;
    for (size_t i = 0; i < qml.size(); ++i) {
        const char c = qml[i];
        if (c == '"' || c == '\'') {
            for (++i; i < qml.size() && qml[i] != c; ++i)
                if (qml[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < qml.size() && qml[i + 1] == '/') {
            i = qml.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '{' || c == '[' || c == '(') {
            open += c;
        } else if (c == '}' || c == ']' || c == ')') {
            const char expected = c == '}' ? '{' : c == ']' ? '[' : '(';
            if (open.empty() || open.back() != expected) return false;
            open.pop_back();
        }
    }
    return open.empty();
}

std::vector<std::smatch> all_matches(const std::string& text, const std::regex& pattern)
{
    return {std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()};
}

std::string quoted_list(const EffectDesc& e, bool numbers_only)
{
    std::string list;
    for (int32_t i = 0; i < e.param_count; ++i) {
        const ParamDesc& p = e.params[i];
        if (numbers_only && (is_switch(p) || is_named_choice(e, p))) continue;
        list += (list.empty() ? "\"" : ", \"") + std::string(p.id) + "\"";
    }
    return "[" + list + "]";
}

TEST(ShotcutFilters, EveryEffectHasAFolderWithMetadataAndPanel)
{
    const auto effects = catalogue();
    EXPECT_EQ(pack_entries(files_dir / "shotcut").size(), effects.size());
    for (const EffectDesc* e : effects) {
        SCOPED_TRACE(e->id);
        const std::string meta = file_text(shotcut_dir(*e) / "meta.qml");
        const std::string ui = file_text(shotcut_dir(*e) / "ui.qml");
        EXPECT_TRUE(brackets_balance(meta));
        EXPECT_TRUE(brackets_balance(ui));
        EXPECT_NE(meta.find("mlt_service: \"frei0r.brimbox_" + std::string(e->id) + "\"\n"), std::string::npos);
        EXPECT_NE(meta.find("name: \"" + std::string(e->name) + " (Brimbox)\"\n"), std::string::npos);
        EXPECT_NE(meta.find("qml: \"ui.qml\"\n"), std::string::npos);
        // Numbers take keyframes, switches and named choices do not.
        EXPECT_NE(meta.find("simpleProperties: " + quoted_list(*e, true) + "\n"), std::string::npos);
        EXPECT_NE(ui.find("keyframableParameters: " + quoted_list(*e, true) + "\n"), std::string::npos);
        EXPECT_NE(ui.find("parameters: " + quoted_list(*e, false) + "\n"), std::string::npos);
        EXPECT_NE(ui.find("Shotcut.KeyframableFilter {"), std::string::npos);
        // A panel function named like a method of every JavaScript object
        // (valueOf, toString, ...) hides that method from the QML engine: the
        // panel then reads no values.
        for (const auto& f : all_matches(ui, std::regex(R"(function (\w+)\()")))
            EXPECT_FALSE(std::regex_match(f[1].str(), std::regex("valueOf|toString|toLocaleString|hasOwnProperty|"
                                                                 "isPrototypeOf|propertyIsEnumerable|constructor")))
                << f[1];
    }
}

// The panel shows each parameter in its own range and converts with one pair
// of functions; the test takes the table and the functions at their word.
TEST(ShotcutFilters, ControlsLandOnTheLibrarysValues)
{
    const std::regex table_row(
        R"re(\{property: "([a-z_]+)", minimum: ([-0-9.e]+), maximum: ([-0-9.e]+), byDefault: ([-0-9.e]+)\})re");
    const std::regex default_setting(R"re(filter\.set\("([a-z_]+)", ([-0-9.e]+)\);)re");
    for (const EffectDesc* e : catalogue()) {
        SCOPED_TRACE(e->id);
        const std::string ui = file_text(shotcut_dir(*e) / "ui.qml");
        EXPECT_NE(ui.find("return (value - controls[i].minimum) / (controls[i].maximum - controls[i].minimum);"),
                  std::string::npos);
        EXPECT_NE(ui.find("return controls[i].minimum + setting * (controls[i].maximum - controls[i].minimum);"),
                  std::string::npos);
        const auto rows = all_matches(ui, table_row);
        const auto defaults = all_matches(ui, default_setting);
        ASSERT_EQ(rows.size(), size_t(e->param_count));
        ASSERT_EQ(defaults.size(), size_t(e->param_count));
        for (int32_t i = 0; i < e->param_count; ++i) {
            const ParamDesc& p = e->params[i];
            SCOPED_TRACE(p.id);
            const auto& row = rows[size_t(i)];
            EXPECT_EQ(row[1], p.id);
            const double min = number(row[2]), max = number(row[3]);
            EXPECT_EQ(min, p.min);
            EXPECT_EQ(max, p.max);
            EXPECT_EQ(number(row[4]), p.default_value);
            for (double v : steps_of(p)) EXPECT_EQ(library_value(p, (v - min) / (max - min)), float(v)) << v;
            EXPECT_EQ(defaults[size_t(i)][1], p.id);
            EXPECT_EQ(library_value(p, number(defaults[size_t(i)][2])), float(p.default_value));
            if (is_named_choice(*e, p)) {
                std::string model;
                for (const std::string& name : named_choices.at(std::string(e->id) + "." + p.id))
                    model += (model.empty() ? "\"" : ", \"") + name + "\"";
                EXPECT_NE(ui.find("model: [" + model + "]\n"), std::string::npos);
            }
        }
    }
}

TEST(ShotcutFilters, QmlFilesPassQtsSyntaxCheck)
{
    if (std::string(QMLLINT_PROGRAM).empty()) GTEST_SKIP() << "qmllint is not installed";
    std::string command = QMLLINT_PROGRAM;
    for (const EffectDesc* e : catalogue())
        for (const char* file : {"meta.qml", "ui.qml"}) command += " '" + (shotcut_dir(*e) / file).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
