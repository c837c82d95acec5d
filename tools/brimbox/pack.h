// The effects pack as a host sees it: the library loaded with dlopen, its
// catalogue, and the parameter values and render calls of one effect.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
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

// An effect or a parameter as the user may name it: by id or by display name
// (label), in any case, with dashes or spaces for underscores.
struct Choice {
    std::string_view id;
    std::string_view name;
};

// Throws Failure(exit_usage) suggesting the nearest id.
const EffectDesc& find_effect(const Pack& pack, std::string_view name);

// Renders in place. Throws Failure(exit_render) when the effect refuses the
// frame (result 1), Failure(exit_other) when it wrote nothing (result 2: out of
// memory, or a picture of another size).
void render(const EffectDesc& effect, Frame& frame, const std::vector<double>& values, const RenderContext& ctx);

// Levenshtein distance, for suggestions.
size_t edit_distance(std::string_view a, std::string_view b);

// The index of the choice `wanted` names, or SIZE_MAX; `nearest` gets the
// closest id when it is close enough to be a likely typing slip.
size_t match_choice(const std::vector<Choice>& choices, std::string_view wanted, std::string& nearest);

// The same, throwing Failure(exit_usage) with `message(nearest)` when nothing matches.
template <typename Message>
size_t find_choice(const std::vector<Choice>& choices, std::string_view wanted, const Message& message)
{
    std::string nearest;
    const size_t index = match_choice(choices, wanted, nearest);
    if (index == SIZE_MAX) throw Failure(exit_usage, message(nearest));
    return index;
}

std::string format_number(double value);

} // namespace brimbox_cli
