#pragma once

#include <vector>

#include "framewick_brimbox.h"

namespace brimbox {

// All thirty effects in catalogue order, built on first use (thread-safe) and
// freed when the library is unloaded. Throws std::bad_alloc if its storage
// cannot be had; the next call then tries again.
const std::vector<EffectDesc>& effect_catalogue();

} // namespace brimbox
