// The effects pack as a host sees it: the library loaded with dlopen, its
// catalogue, and the parameter values and render calls of one effect.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framewick_brimbox.h"
#include "pixels.h"

namespace brimbox_cli {

struct Pack {
    std::string path; // the file that was loaded
    const PluginInfo* info = nullptr;

    std::span<const EffectDesc> effects() const
    {
        return {info->effects, static_cast<size_t>(info->effect_count)};
    }
};

// Loads `path`, or when it is empty the library built or installed beside
// this program, then whatever the dynamic loader finds. Throws Failure(exit_library).
Pack load_pack(const std::string& path);

// By id; also accepts the display name or dashes for underscores, in any case.
// Throws Failure(exit_usage) suggesting the nearest id.
const EffectDesc& find_effect(const Pack& pack, std::string_view name);

// The effect's table defaults with each "ID=VALUE" setting applied. Unknown
// ids and values that are not finite numbers throw Failure(exit_usage); a value
// outside the control's range is passed on with a warning on standard error.
std::vector<double> parameter_values(const EffectDesc& effect, const std::vector<std::string>& settings);

// Renders in place. Throws Failure(exit_render) when the effect reports 1 or 2.
void render(const EffectDesc& effect, Frame& frame, const std::vector<double>& values, const RenderContext& ctx);

// Levenshtein distance, for suggestions.
size_t edit_distance(std::string_view a, std::string_view b);

std::string format_number(double value);

} // namespace brimbox_cli
