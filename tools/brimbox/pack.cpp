#include "pack.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "failure.h"

namespace brimbox_cli {

namespace {

constexpr char library_file[] = "libframewick_brimbox.so";

std::string executable_directory()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// The library of the same build first (beside the tool in the build tree, or
// in the installed lib directory), then the loader's own search.
std::vector<std::string> default_library_paths()
{
    std::vector<std::string> paths;
    const std::string here = executable_directory();
    if (!here.empty()) {
        for (const char* relative : {BRIMBOX_BUILD_LIBRARY_DIR, BRIMBOX_INSTALL_LIBRARY_DIR}) {
            const auto candidate = std::filesystem::path(here) / relative / library_file;
            std::error_code error;
            if (std::filesystem::exists(candidate, error))
                paths.push_back(candidate.lexically_normal().string());
        }
    }
    paths.push_back(library_file);
    return paths;
}

const char* loader_error()
{
    const char* message = dlerror();
    return message ? message : "unknown error";
}

// The library stays loaded until the process ends: descriptors and render
// entries point into it for the whole run.
Pack open_pack(const std::string& path)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        throw Failure(exit_library, "cannot load the effects library " + path + ": " + loader_error());
    const auto entry = reinterpret_cast<FramewickPluginInfoFn>(dlsym(module, "framewick_plugin_info"));
    if (entry == nullptr)
        throw Failure(exit_library, path + " is not a Framewick effects pack: it has no framewick_plugin_info");
    const PluginInfo* info = entry();
    if (info == nullptr)
        throw Failure(exit_library, path + " returned no pack record (it may have run out of memory)");
    if (info->interface_version != FRAMEWICK_INTERFACE_VERSION)
        throw Failure(exit_library, path + " speaks interface version " + std::to_string(info->interface_version) +
                                        "; brimbox speaks version " +
                                        std::to_string(FRAMEWICK_INTERFACE_VERSION));
    if (info->effect_count < 0 || (info->effect_count > 0 && info->effects == nullptr))
        throw Failure(exit_library, path + " has a damaged effect catalogue");
    return Pack{path, info};
}

std::string normalised(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == ' ' || c == '-') out += '_';
        else out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The candidate closest to `word`, if close enough to be a likely typing slip.
std::string nearest(std::string_view word, const std::vector<std::string_view>& candidates)
{
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (const auto candidate : candidates) {
        const size_t d = edit_distance(normalised(word), candidate);
        if (d < best_distance) best_distance = d, best = candidate;
    }
    const size_t tolerance = std::max<size_t>(2, word.size() / 3);
    return best_distance <= tolerance ? best : std::string();
}

std::string join(const std::vector<std::string_view>& words)
{
    std::string out;
    for (const auto w : words) out += (out.empty() ? "" : ", ") + std::string(w);
    return out;
}

// A whole decimal number; "nan", "inf" and trailing text are refused.
bool parse_finite(const std::string& text, double& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

} // namespace

Pack load_pack(const std::string& path)
{
    if (!path.empty()) return open_pack(path);
    const auto paths = default_library_paths();
    std::string reasons;
    for (const auto& candidate : paths) {
        try {
            return open_pack(candidate);
        } catch (const Failure& failure) {
            reasons += "\n  " + std::string(failure.what());
        }
    }
    throw Failure(exit_library, "cannot find a usable effects library (give one with --plugin PATH):" + reasons);
}

const EffectDesc& find_effect(const Pack& pack, std::string_view name)
{
    const std::string wanted = normalised(name);
    std::vector<std::string_view> ids;
    for (const auto& effect : pack.effects()) {
        if (name == effect.id || wanted == normalised(effect.id) || wanted == normalised(effect.name)) return effect;
        ids.push_back(effect.id);
    }
    const std::string suggestion = nearest(name, ids);
    throw Failure(exit_usage, "unknown effect '" + std::string(name) + "'" +
                                  (suggestion.empty() ? "" : "; did you mean " + suggestion + "?") +
                                  " ('brimbox list' shows all effects)");
}

std::vector<double> parameter_values(const EffectDesc& effect, const std::vector<std::string>& settings)
{
    std::vector<double> values;
    std::vector<std::string_view> ids;
    for (int32_t i = 0; i < effect.param_count; ++i) {
        values.push_back(effect.params[i].default_value);
        ids.push_back(effect.params[i].id);
    }
    for (const auto& setting : settings) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos)
            throw Failure(exit_usage, "--set " + setting + ": expected ID=VALUE, for example --set " +
                                          (ids.empty() ? std::string("amount") : std::string(ids[0])) + "=50");
        const std::string id = setting.substr(0, equals), text = setting.substr(equals + 1);
        const auto found = std::find(ids.begin(), ids.end(), id);
        if (found == ids.end()) {
            const std::string suggestion = nearest(id, ids);
            throw Failure(exit_usage, std::string(effect.id) + " has no parameter '" + id + "'" +
                                          (suggestion.empty() ? "" : "; did you mean " + suggestion + "?") +
                                          (ids.empty() ? " (it has no parameters)"
                                                       : " (its parameters: " + join(ids) + ")"));
        }
        double value = 0;
        if (!parse_finite(text, value))
            throw Failure(exit_usage, "--set " + setting + ": '" + text + "' is not a number");
        const ParamDesc& param = effect.params[found - ids.begin()];
        if (value < param.min || value > param.max)
            std::cerr << "brimbox: warning: " << effect.id << " " << id << "=" << text << " lies outside its range "
                      << format_number(param.min) << " to " << format_number(param.max)
                      << "; passing it on as given\n";
        values[found - ids.begin()] = value;
    }
    return values;
}

void render(const EffectDesc& effect, Frame& frame, const std::vector<double>& values, const RenderContext& ctx)
{
    HostFrame host = frame.host();
    const int32_t result = effect.render(&host, values.data(), static_cast<int32_t>(values.size()), &ctx);
    if (result == FRAMEWICK_RENDER_OK) return;
    std::string why;
    if (result == FRAMEWICK_RENDER_UNUSABLE_FRAME) why = "result 1: it cannot use a frame of this size";
    else if (result == FRAMEWICK_RENDER_NOT_WRITTEN)
        why = "result 2: it produced no picture of the frame's size or ran out of memory";
    else why = "unknown result " + std::to_string(result);
    throw Failure(exit_render, std::string(effect.id) + " did not render the " + std::to_string(frame.width) + "x" +
                                   std::to_string(frame.height) + " frame (" + why + ")");
}

size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string format_number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace brimbox_cli
