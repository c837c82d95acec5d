/*
 * Turns the settings from the command line into one track of keyframes for each parameter of an
 * effect, and evaluates those tracks at a given time. Reading starts from the table defaults, each
 * a single key at time 0, and replaces the keys of the parameters that are named. The evaluation
 * relies on what the reading guarantees: a track has at least one key, and key times strictly
 * rise. Numbers pass through one strict parser, so infinities and NaN never enter a track from a
 * setting.
 */
#include "controls.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "failure.h"
#include "pack.h"

namespace brimbox_cli {

// Needs at least one key. With keys 0:10 and 2:90, time 0.5 is a quarter of the way and gives 10 +
// 80 * 0.25 = 30; time 2 is no longer below the second key and falls through to the held 90.
// Rising key times keep the divisor above zero.
double Track::at(double time) const
{
    if (time <= keys.front().time) return keys.front().value;
    for (size_t i = 1; i < keys.size(); ++i) {
        const Keyframe &a = keys[i - 1], &b = keys[i];
        if (time < b.time) return a.value + (b.value - a.value) * ((time - a.time) / (b.time - a.time));
    }
    return keys.back().value;
}

std::vector<double> Controls::at(double time) const
{
    std::vector<double> values;
    for (const Track& t : tracks) values.push_back(t.at(time));
    return values;
}

// Comparing the keys is enough, since values between equal keys are equal too: 0:5,2:5 counts as
// constant.
bool Controls::changes_over_time() const
{
    for (const Track& t : tracks)
        for (const Keyframe& k : t.keys)
            if (k.value != t.keys.front().value) return true;
    return false;
}

// Checks the grammar by hand before converting, because strtod would also accept hexadecimal,
// "inf", "nan" and leading blanks. The digits helper moves i past a run of digits and returns its
// length.
std::optional<double> parse_decimal(std::string_view text)
{
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // At least one digit is needed on either side of the point: ".25" and "5." pass, "." does not.
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    // strtod sets errno on a range error but does not clear it on success.
    errno = 0;
    const double value = std::strtod(copy.c_str(), nullptr);
    if (errno == ERANGE && !(std::fabs(value) < 1)) return std::nullopt; // overflow; underflow gives ~0
    return value;
}

namespace {

std::vector<Keyframe> read_keys(const std::string& setting, const std::string& text, bool keyframes_allowed)
{
    const std::string option = keyframes_allowed ? "--set " : "--frei0r ";
    auto number = [&](std::string_view part) {
        const auto v = parse_decimal(part);
        if (!v)
            throw Failure(exit_usage, option + setting + ": '" + std::string(part) +
                                          "' is not a decimal number");
        return *v;
    };
    // A lone value becomes one key, which Track::at holds for all times, so its time of 0 does not
    // matter.
    if (text.find(':') == std::string::npos) return {{0, number(text)}};
    if (!keyframes_allowed)
        throw Failure(exit_usage, option + setting + ": a frei0r setting is one value, not keyframes");
    std::vector<Keyframe> keys;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string key = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Splits at the first colon, so "1:2:3" leaves "2:3" as the value, which is refused as a
        // number. A trailing comma leaves an empty key, refused just below.
        const size_t colon = key.find(':');
        if (colon == std::string::npos)
            throw Failure(exit_usage, "--set " + setting + ": keyframe '" + key +
                                          "' is not SECONDS:VALUE (keyframes read T:V,T:V,..., e.g. 0:10,2:90)");
        const Keyframe k{number(std::string_view(key).substr(0, colon)),
                         number(std::string_view(key).substr(colon + 1))};
        // Equal times are refused as well; they would make Track::at divide by zero.
        if (!keys.empty() && !(k.time > keys.back().time))
            throw Failure(exit_usage, "--set " + setting + ": keyframe times must rise from one key to the next");
        keys.push_back(k);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return keys;
}

} // namespace

Controls read_controls(const EffectDesc& effect, const std::vector<std::string>& settings, SettingsOption option)
{
    const bool rendering = option == SettingsOption::set;
    const std::string name = rendering ? "--set " : "--frei0r ";
    Controls controls;
    std::vector<Choice> choices;
    // tracks, given and choices are filled in step with the parameter table, so one index serves
    // all four.
    for (int32_t i = 0; i < effect.param_count; ++i) {
        const ParamDesc& p = effect.params[i];
        controls.tracks.push_back(Track{{{0, p.default_value}}});
        controls.given.push_back(false);
        choices.push_back({p.id, p.label});
    }
    for (const auto& setting : settings) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos)
            throw Failure(exit_usage, name + setting + ": expected ID=VALUE, for example " + name +
                                          (choices.empty() ? std::string("amount") : std::string(choices[0].id)) +
                                          "=50");
        const std::string id = setting.substr(0, equals), text = setting.substr(equals + 1);
        // The lambda composes the message for an unknown id, from the suggestion it is handed and
        // the list of valid ids.
        const size_t index = find_choice(choices, id, [&](const std::string& suggestion) {
            std::string ids;
            for (const Choice& c : choices) ids += (ids.empty() ? "" : ", ") + std::string(c.id);
            return std::string(effect.id) + " has no parameter '" + id + "'" +
                   (suggestion.empty() ? "" : "; did you mean " + suggestion + "?") +
                   (ids.empty() ? " (it has no parameters)" : " (its parameters: " + ids + ")");
        });
        const ParamDesc& param = effect.params[index];
        // The given flags are needed because a track still holding its default looks just like one
        // set to that value.
        if (controls.given[index])
            throw Failure(exit_usage, name + param.id + " is given twice; set each parameter once");
        controls.given[index] = true;
        controls.tracks[index].keys = read_keys(setting, text, rendering);
        // Testing the keys covers the whole track, since linear interpolation never leaves the
        // span between two keys. The value is kept as given, not clamped.
        if (rendering)
            for (const Keyframe& k : controls.tracks[index].keys)
                if (k.value < param.min || k.value > param.max)
                    std::cerr << "brimbox: warning: " << effect.id << " " << param.id << "="
                              << format_number(k.value) << " lies outside its range " << format_number(param.min)
                              << " to " << format_number(param.max) << "; passing it on as given\n";
    }
    return controls;
}

} // namespace brimbox_cli
