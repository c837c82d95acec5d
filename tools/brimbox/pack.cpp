/*
 * Finds and loads the effects library, checks its record, looks up effects by name and runs them
 * on frames. load_pack tries the given path alone, or else a list of default places, and hands
 * each to open_pack. find_effect matches a typed name and uses edit_distance to suggest a near
 * one. Problems are thrown as Failure, mostly with the library's exit code, so callers get either
 * a usable Pack or an exception.
 */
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
    // The link names the running program whatever the working directory or PATH. If it cannot be
    // read the result is empty, and only the loader's own search is left.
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
            // With an error code this does not throw; a directory that cannot be read counts as
            // missing.
            if (std::filesystem::exists(candidate, error))
                paths.push_back(candidate.lexically_normal().string());
        }
    }
    // A name without a slash makes dlopen search the system's library paths.
    paths.push_back(library_file);
    return paths;
}

const char* loader_error()
{
    // dlerror clears the message as it returns it, so it is called once and kept.
    const char* message = dlerror();
    return message ? message : "unknown error";
}

// The library stays loaded until the process ends: descriptors and render
// entries point into it for the whole run.
Pack open_pack(const std::string& path)
{
    // RTLD_NOW resolves functions at once, so a missing one fails here and not in the middle of a
    // render.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        throw Failure(exit_library, "cannot load the effects library " + path + ": " + loader_error());
    const auto entry = reinterpret_cast<FramewickPluginInfoFn>(dlsym(module, "framewick_plugin_info"));
    if (entry == nullptr)
        throw Failure(exit_library, path + " is not a Framewick effects pack: it has no framewick_plugin_info");
    const PluginInfo* info = entry();
    if (info == nullptr)
        throw Failure(exit_library, path + " returned no pack record (it may have run out of memory)");
    // Checked before the catalogue is read, because another version may lay out the record
    // differently.
    if (info->interface_version != FRAMEWICK_INTERFACE_VERSION)
        throw Failure(exit_library, path + " speaks interface version " + std::to_string(info->interface_version) +
                                        "; brimbox speaks version " +
                                        std::to_string(FRAMEWICK_INTERFACE_VERSION));
    // An empty catalogue may have a null pointer; one with entries may not.
    if (info->effect_count < 0 || (info->effect_count > 0 && info->effects == nullptr))
        throw Failure(exit_library, path + " has a damaged effect catalogue");
    return Pack{path, info};
}

// Makes case, spaces and hyphens irrelevant: "Film Grain" and "film-grain" both become
// "film_grain".
std::string normalised(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == ' ' || c == '-') out += '_';
        else out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

Pack load_pack(const std::string& path)
{
    // A path given by the user has no fallback, so its own error is what they see.
    if (!path.empty()) return open_pack(path);
    const auto paths = default_library_paths();
    std::string reasons;
    for (const auto& candidate : paths) {
        try {
            return open_pack(candidate);
        } catch (const Failure& failure) {
            // Kept for each candidate, so the final message tells why every place failed.
            reasons += "\n  " + std::string(failure.what());
        }
    }
    throw Failure(exit_library, "cannot find a usable effects library (give one with --plugin PATH):" + reasons);
}

// Returns the position of the match, or SIZE_MAX. nearest means something only in the second case,
// and is empty if nothing is close enough.
size_t match_choice(const std::vector<Choice>& choices, std::string_view wanted, std::string& nearest)
{
    const std::string key = normalised(wanted);
    size_t best_distance = SIZE_MAX;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (key == normalised(choices[i].id) || key == normalised(choices[i].name)) return i;
        const size_t d = edit_distance(key, choices[i].id);
        // Strictly less, so the first of equally close ids is kept.
        if (d < best_distance) best_distance = d, nearest = choices[i].id;
    }
    // Two edits are allowed for short names, and a third of the length for longer ones: 4 for 12
    // characters.
    const size_t tolerance = std::max<size_t>(2, wanted.size() / 3);
    if (best_distance > tolerance) nearest.clear();
    return SIZE_MAX;
}

const EffectDesc& find_effect(const Pack& pack, std::string_view name)
{
    std::vector<Choice> choices;
    // Built in catalogue order, because the position found in choices is used as the index into
    // effects().
    for (const auto& effect : pack.effects()) choices.push_back({effect.id, effect.name});
    return pack.effects()[find_choice(choices, name, [&](const std::string& nearest) {
        return "unknown effect '" + std::string(name) + "'" +
               (nearest.empty() ? "" : "; did you mean " + nearest + "?") + " ('brimbox list' shows all effects)";
    })];
}

void render(const EffectDesc& effect, Frame& frame, const std::vector<double>& values, const RenderContext& ctx)
{
    HostFrame host = frame.host();
    const int32_t result = effect.render(&host, values.data(), static_cast<int32_t>(values.size()), &ctx);
    if (result == FRAMEWICK_RENDER_OK) return;
    const std::string what = std::string(effect.id) + " did not render the " + std::to_string(frame.width) + "x" +
                             std::to_string(frame.height) + " frame ";
    // The pack's effects keep the frame's size, so result 2 means that memory ran out inside the library.
    if (result == FRAMEWICK_RENDER_NOT_WRITTEN)
        throw Failure(exit_other, what + "(result 2: out of memory, or it made a picture of another size)");
    throw Failure(exit_render, what + (result == FRAMEWICK_RENDER_UNUSABLE_FRAME
                                           ? "(result 1: it cannot use a frame of this size)"
                                           : "(unknown result " + std::to_string(result) + ")"));
}

// Counts the insertions, deletions and replacements that turn a into b, keeping a single row of
// the table: "blr" and "blur" are 1 apart.
size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the upper left neighbour, which the row itself has already overwritten by the time
        // it is needed.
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

// Six significant digits, for people to read: 1234567 becomes 1.23457e+06.
std::string format_number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace brimbox_cli
