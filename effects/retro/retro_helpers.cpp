/*
 * Tabulates coarse_index along one axis: 2 cells over 5 positions give 0, 0, 0, 1, 1.
 */
#include "effects/retro/retro_helpers.h"

namespace brimbox {

std::vector<int32_t> coarse_indices(int32_t coarse, int32_t full)
{
    // A full of zero or less gives an empty table.
    std::vector<int32_t> out(static_cast<size_t>(full > 0 ? full : 0));
    for (int32_t i = 0; i < full; ++i) out[static_cast<size_t>(i)] = coarse_index(i, coarse, full);
    return out;
}

} // namespace brimbox
