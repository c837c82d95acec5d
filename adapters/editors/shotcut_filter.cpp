// Shotcut's filter folder for one effect: meta.qml (what the filter is, which
// MLT service runs it, which properties take keyframes) and ui.qml (its panel).
//
// Shotcut panels are QML, so each control shows the parameter's own range and
// unit and converts to the plug-in's 0..1 setting itself:
// setting = (value − min) / (max − min), the inverse of the plug-in's rule.
// Numbers are sliders with keyframe buttons; switches are check boxes and
// named choices drop-down lists, as in Shotcut's own frei0r filters.
#include <sstream>

#include "editor_controls.h"

namespace editor_files {

namespace {

// Quotes text for QML and JavaScript. A quote or backslash gets a backslash before it, and other
// bytes pass unchanged, which keeps UTF-8 such as the degree sign whole. The text must hold no
// line breaks.
std::string js_string(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Keeps every parameter, in catalogue order. The index in this list becomes the number in control0
// or keyframes0 and the index into the panel's own table, so leaving out or moving an entry here
// would shift them all.
std::vector<Control> controls_of(const EffectDesc& effect)
{
    std::vector<Control> controls;
    for (int32_t i = 0; i < effect.param_count; ++i) controls.push_back(control_of(effect, effect.params[i]));
    return controls;
}

// "[a, b, c]" of one text per keyframable (number) control.
template <class Text> std::string number_list(const std::vector<Control>& controls, Text text)
{
    std::string list;
    // The callback gets the index in the full list, not the place among the numbers. For a number,
    // a switch and a number it is called with 0 and 2, and the result has two entries.
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].kind == ControlKind::number) list += (list.empty() ? "" : ", ") + text(i, controls[i]);
    return "[" + list + "]";
}

// The unused index gives this the shape number_list calls, so that it can be passed there as well
// as called directly.
std::string property_of(size_t, const Control& c)
{
    return js_string(c.param->id);
}

// The default as the plug-in takes it, not as the user sees it: 60 in a range of 0 to 100 becomes
// 0.6.
std::string default_setting_of(size_t, const Control& c)
{
    return number_text(setting_of_value(*c.param, c.param->default_value));
}

void write_control_table(std::ostream& out, const std::vector<Control>& controls)
{
    out << "    // Each parameter's range and default in its own units, in the plug-in's order.\n"
        << "    readonly property var controls: [\n";
    for (size_t i = 0; i < controls.size(); ++i) {
        const ParamDesc& p = *controls[i].param;
        // number_text reads back as the same double, so the panel's script computes with exactly
        // the catalogue's limits.
        out << "        {property: " << js_string(p.id) << ", minimum: " << number_text(p.min)
            << ", maximum: " << number_text(p.max) << ", byDefault: " << number_text(p.default_value) << "}"
            << (i + 1 < controls.size() ? "," : "") << "\n";
    }
    // For a range of -90 to 90, toSetting turns 45 into 135 / 180 = 0.75, and fromSetting turns
    // 0.75 back into 45.
    out << "    ]\n\n"
        << "    // The plug-in's setting (0..1) for a value of control i, and back. (Not\n"
        << "    // \"valueOf\": that name would hide the JavaScript method of every object.)\n"
        << "    function toSetting(i, value) {\n"
        << "        return (value - controls[i].minimum) / (controls[i].maximum - controls[i].minimum);\n"
        << "    }\n\n"
        << "    function fromSetting(i, setting) {\n"
        << "        return controls[i].minimum + setting * (controls[i].maximum - controls[i].minimum);\n"
        << "    }\n\n";
}

// Writes the functions that carry values between filter and controls. setControls reads the filter
// into the controls, and updateSimpleKeyframes sends the sliders' values back.
void write_functions(std::ostream& out, const std::vector<Control>& controls)
{
    // Assigning a slider's value fires its onValueChanged handler, which calls updateFilter.
    // blockUpdate is raised around the assignments so that a mere refresh is not taken for an edit
    // by the user.
    out << "    function setControls() {\n"
        << "        var position = getPosition();\n"
        << "        blockUpdate = true;\n";
    for (size_t i = 0; i < controls.size(); ++i) {
        const std::string property = property_of(i, controls[i]);
        switch (controls[i].kind) {
        case ControlKind::number:
            // A number can be animated, so it is read at the current position; switches and
            // choices are read without one. The keyframe button shows as pressed only if the
            // property has keyframes and neither animate-in nor animate-out is in use.
            out << "        control" << i << ".value = fromSetting(" << i << ", filter.getDouble(" << property
                << ", position));\n"
                << "        keyframes" << i << ".checked = filter.animateIn <= 0 && filter.animateOut <= 0 && "
                << "filter.keyframeCount(" << property << ") > 0;\n";
            break;
        case ControlKind::toggle:
            // The same threshold of 0.5 as in setting_of_value.
            out << "        control" << i << ".checked = filter.getDouble(" << property << ") >= 0.5;\n";
            break;
        case ControlKind::choice:
            // The list index counts from 0, the value from min. With a range of 1 to 5, a setting
            // of 0.5 gives the value 3 and so index 2. Rounding takes out the small error a
            // fraction such as 1/3 brings in.
            out << "        control" << i << ".currentIndex = Math.round(fromSetting(" << i << ", filter.getDouble("
                << property << "))) - controls[" << i << "].minimum;\n";
            break;
        }
    }
    // The flag must be down again before this function returns, because updateSimpleKeyframes
    // calls it and then updates the filter itself.
    out << "        blockUpdate = false;\n"
        << "        enableControls(isSimpleKeyframesActive());\n"
        << "    }\n\n"
        << "    function enableControls(enabled) {\n";
    // Only sliders are switched on and off. A switch or choice takes no keyframes, so it stays
    // usable at any position.
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].kind == ControlKind::number) out << "        control" << i << ".enabled = enabled;\n";
    out << "    }\n\n"
        << "    function updateSimpleKeyframes() {\n"
        << "        setControls();\n";
    // setControls has just run, so the values sent are those the filter holds at this position.
    // null stands where the slider's handler passes a position, since this follows a change of the
    // clip's ends or animation lengths, not an edit at one frame.
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].kind == ControlKind::number)
            out << "        updateFilter(" << property_of(i, controls[i]) << ", toSetting(" << i << ", control" << i
                << ".value), keyframes" << i << ", null);\n";
    out << "    }\n\n";
}

// Writes one row of the panel's grid, which has four columns. Each kind must fill exactly four
// cells, or the rows after it would slip sideways: label, control, undo button, then a keyframe
// button or an empty item.
void write_row(std::ostream& out, size_t i, const Control& c)
{
    const ParamDesc& p = *c.param;
    const std::string property = property_of(i, c);
    const std::string control = "control" + std::to_string(i);
    out << "        Label {\n"
        << "            text: " << js_string(p.label) << "\n"
        << "            Layout.alignment: Qt.AlignRight\n"
        << "        }\n\n";
    switch (c.kind) {
    case ControlKind::number:
        // The slider works in the parameter's own units and converts only when it calls
        // updateFilter. Its undo button just assigns the default, as that change fires
        // onValueChanged and so reaches the filter.
        out << "        Shotcut.SliderSpinner {\n"
            << "            id: " << control << "\n\n"
            << "            minimumValue: controls[" << i << "].minimum\n"
            << "            maximumValue: controls[" << i << "].maximum\n"
            << "            stepSize: " << number_text(p.step) << "\n"
            << "            decimals: " << c.decimals << "\n"
            << "            suffix: " << js_string(c.suffix) << "\n"
            << "            onValueChanged: updateFilter(" << property << ", toSetting(" << i << ", value), keyframes"
            << i << ", getPosition())\n"
            << "        }\n\n"
            << "        Shotcut.UndoButton {\n"
            << "            onClicked: " << control << ".value = controls[" << i << "].byDefault\n"
            << "        }\n\n"
            << "        Shotcut.KeyframesButton {\n"
            << "            id: keyframes" << i << "\n\n"
            << "            onToggled: {\n"
            << "                enableControls(true);\n"
            << "                toggleKeyframes(checked, " << property << ", toSetting(" << i << ", " << control
            << ".value));\n"
            << "            }\n"
            << "        }\n\n";
        // The keyframe button is the fourth cell, so the filler below must be left out.
        return;
    case ControlKind::toggle:
        // onClicked answers the user and not an assignment to checked, so setControls cannot set
        // it off. For the same reason the undo button has to write the filter itself. The range is
        // 0 to 1, so the value is already the setting.
        out << "        CheckBox {\n"
            << "            id: " << control << "\n\n"
            << "            onClicked: filter.set(" << property << ", checked ? 1 : 0)\n"
            << "        }\n\n"
            << "        Shotcut.UndoButton {\n"
            << "            onClicked: {\n"
            << "                " << control << ".checked = controls[" << i << "].byDefault >= 0.5;\n"
            << "                filter.set(" << property << ", " << control << ".checked ? 1 : 0);\n"
            << "            }\n"
            << "        }\n\n";
        break;
    case ControlKind::choice: {
        std::string names;
        // Testing the text so far for emptiness is enough to place the commas, since even an empty
        // name adds its two quotes.
        for (const std::string& name : c.names) names += (names.empty() ? "" : ", ") + js_string(name);
        // onActivated also answers only the user, so undo sets both the list and the filter. With
        // a range of 1 to 5, picking index 1 means the value 2, stored as 0.25.
        out << "        Shotcut.ComboBox {\n"
            << "            id: " << control << "\n\n"
            << "            implicitWidth: 180\n"
            << "            model: [" << names << "]\n"
            << "            onActivated: filter.set(" << property << ", toSetting(" << i << ", controls[" << i
            << "].minimum + index))\n"
            << "        }\n\n"
            << "        Shotcut.UndoButton {\n"
            << "            onClicked: {\n"
            << "                " << control << ".currentIndex = controls[" << i << "].byDefault - controls[" << i
            << "].minimum;\n"
            << "                filter.set(" << property << ", toSetting(" << i << ", controls[" << i
            << "].byDefault));\n"
            << "            }\n"
            << "        }\n\n";
        break;
    }
    }
    // The empty fourth cell for switches and choices.
    out << "        Item {\n"
        << "            width: 1\n"
        << "        }\n\n";
}

const char* const generated_note = "// Written from the Framewick Brimbox catalogue by brimbox_editor_files.\n";

} // namespace

// Builds the filter's metadata. Its simpleProperties and the panel's keyframableParameters come
// from the same number_list call, so both name the same properties in the same order.
std::string shotcut_meta_qml(const EffectDesc& effect)
{
    const std::vector<Control> controls = controls_of(effect);
    std::ostringstream out;
    out << generated_note << "import QtQuick 2.0\n"
        << "import org.shotcut.qml 1.0\n\n"
        << "Metadata {\n"
        << "    type: Metadata.Filter\n"
        << "    name: " << js_string(display_name(effect)) << "\n"
        << "    keywords: " << js_string(std::string("brimbox framewick ") + effect.category + " " + effect.name) << "\n"
        << "    objectName: " << js_string(file_stem(effect)) << "\n"
        << "    mlt_service: " << js_string(service_name(effect)) << "\n"
        << "    qml: \"ui.qml\"\n\n"
        << "    keyframes {\n"
        << "        allowAnimateIn: true\n"
        << "        allowAnimateOut: true\n"
        << "        simpleProperties: " << number_list(controls, property_of) << "\n"
        << "        parameters: [\n";
    // A flag, not the loop index, decides on the comma: if the first control is a switch, the
    // first block written has an index above 0.
    bool first = true;
    for (const Control& c : controls) {
        if (c.kind != ControlKind::number) continue;
        // The keyframes panel draws the value MLT holds: the plug-in's setting.
        out << (first ? "" : ",\n") << "            Parameter {\n"
            << "                name: " << js_string(c.param->label) << "\n"
            << "                property: " << js_string(c.param->id) << "\n"
            << "                isCurve: true\n"
            << "                minimum: 0\n"
            << "                maximum: 1\n"
            << "            }";
        first = false;
    }
    out << "\n        ]\n"
        << "    }\n"
        << "}\n";
    return out.str();
}

// Builds the panel from one list of controls that is handed to each writer, so that an index means
// the same parameter in the table, the functions and the rows.
std::string shotcut_ui_qml(const EffectDesc& effect)
{
    const std::vector<Control> controls = controls_of(effect);
    std::string all_properties;
    // Presets store every parameter, switches and choices included, unlike the keyframable list
    // further down.
    for (const Control& c : controls) all_properties += (all_properties.empty() ? "" : ", ") + js_string(c.param->id);

    std::ostringstream out;
    out << generated_note << "import QtQuick 2.12\n"
        << "import QtQuick.Controls 2.12\n"
        << "import QtQuick.Layouts 1.12\n"
        << "import Shotcut.Controls 1.0 as Shotcut\n\n"
        << "Shotcut.KeyframableFilter {\n";
    write_control_table(out, controls);
    write_functions(out, controls);
    // One default setting for each number control, in the order of keyframableParameters, because
    // the panel pairs the lists by position. A new filter starts with equal start, middle and end
    // values, so nothing moves until the user changes one.
    const std::string defaults = number_list(controls, default_setting_of);
    // The height grows by 32 for each parameter: three give 70 + 96 = 166.
    out << "    keyframableParameters: " << number_list(controls, property_of) << "\n"
        << "    startValues: " << defaults << "\n"
        << "    middleValues: " << defaults << "\n"
        << "    endValues: " << defaults << "\n"
        << "    width: 400\n"
        << "    height: " << 70 + 32 * controls.size() << "\n"
        << "    Component.onCompleted: {\n"
        << "        if (filter.isNew) {\n";
    // A new filter gets a setting for every parameter, not just the numbers. This comes before
    // savePreset and setControls, which would otherwise work from a filter without these values.
    for (size_t i = 0; i < controls.size(); ++i)
        out << "            filter.set(" << property_of(i, controls[i]) << ", " << default_setting_of(i, controls[i])
            << ");\n";
    // setControls runs for new and existing filters alike. In the grid, the description spans all
    // four columns, and the preset label and its box take one and three, so the parameter rows
    // start at the first column. Loading a preset resets the simple keyframes first, then
    // refreshes the controls before setting the keyframes up again.
    out << "            filter.savePreset(preset.parameters);\n"
        << "        }\n"
        << "        setControls();\n"
        << "    }\n\n"
        << "    GridLayout {\n"
        << "        anchors.fill: parent\n"
        << "        anchors.margins: 8\n"
        << "        columns: 4\n\n"
        << "        Label {\n"
        << "            text: " << js_string(effect.description) << "\n"
        << "            wrapMode: Text.WordWrap\n"
        << "            Layout.columnSpan: 4\n"
        << "            Layout.fillWidth: true\n"
        << "        }\n\n"
        << "        Label {\n"
        << "            text: qsTr('Preset')\n"
        << "            Layout.alignment: Qt.AlignRight\n"
        << "        }\n\n"
        << "        Shotcut.Preset {\n"
        << "            id: preset\n\n"
        << "            parameters: [" << all_properties << "]\n"
        << "            Layout.columnSpan: 3\n"
        << "            onBeforePresetLoaded: resetSimpleKeyframes()\n"
        << "            onPresetSelected: {\n"
        << "                setControls();\n"
        << "                initializeSimpleKeyframes();\n"
        << "            }\n"
        << "        }\n\n";
    for (size_t i = 0; i < controls.size(); ++i) write_row(out, i, controls[i]);
    // The last item takes up the spare height and keeps the rows together at the top. Below it, a
    // changed property or a moved playhead only refreshes the controls, so sliders follow an
    // animated value, while a change of in, out or the animation lengths also sends the values
    // back.
    out << "        Item {\n"
        << "            Layout.fillHeight: true\n"
        << "        }\n"
        << "    }\n\n"
        << "    Connections {\n"
        << "        function onChanged() { setControls(); }\n"
        << "        function onInChanged() { updateSimpleKeyframes(); }\n"
        << "        function onOutChanged() { updateSimpleKeyframes(); }\n"
        << "        function onAnimateInChanged() { updateSimpleKeyframes(); }\n"
        << "        function onAnimateOutChanged() { updateSimpleKeyframes(); }\n"
        << "        function onPropertyChanged(name) { setControls(); }\n\n"
        << "        target: filter\n"
        << "    }\n\n"
        << "    Connections {\n"
        << "        function onPositionChanged() { setControls(); }\n\n"
        << "        target: producer\n"
        << "    }\n"
        << "}\n";
    return out.str();
}

} // namespace editor_files
