#pragma once

#include <vector>

#include "framewick_brimbox.h"

namespace brimbox {

// Every effect of plugin/effect_list.inc in its order, built on first use (thread-safe) and
// freed when the library is unloaded. Throws std::bad_alloc if its storage
// cannot be had; the next call then tries again.
const std::vector<EffectDesc>& effect_catalogue();

} // namespace brimbox
