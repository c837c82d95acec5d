// The nearest-neighbour lookup that blows a coarse picture up again, shared by
// the retro screens.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/numeric.h"

namespace brimbox {

// The coarse index that full-size position i falls into, when `coarse` cells
// cover `full` positions: min(trunc(coarse * i / full), coarse - 1), in
// single precision.
inline int32_t coarse_index(int32_t i, int32_t coarse, int32_t full)
{
    const int32_t c = trunc_to_int((static_cast<float>(coarse) * static_cast<float>(i)) / static_cast<float>(full));
    return c < coarse - 1 ? c : coarse - 1;
}

// coarse_index for every position 0..full-1, worked out once per call instead
// of once per pixel.
std::vector<int32_t> coarse_indices(int32_t coarse, int32_t full);

} // namespace brimbox
