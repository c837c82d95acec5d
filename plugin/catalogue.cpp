#include "plugin/catalogue.h"

#include "plugin/descriptors.h"

namespace brimbox {

namespace {

// The catalogue list, in order.
constexpr const EffectDesc* listed[] = {
#define BRIMBOX_EFFECT(id) &effect::id,
#include "plugin/effect_list.inc"
#undef BRIMBOX_EFFECT
};

} // namespace

const std::vector<EffectDesc>& effect_catalogue()
{
    // A function-local static: initialised once under the runtime's thread-safe
    // guard, retried if the initialiser throws, and destroyed by the exit
    // handler that the runtime registers for this library at unload. The
    // records are copied because hosts read them as one array.
    static const std::vector<EffectDesc> catalogue = [] {
        std::vector<EffectDesc> records;
        records.reserve(std::size(listed));
        for (const EffectDesc* desc : listed) records.push_back(*desc);
        return records;
    }();
    return catalogue;
}

} // namespace brimbox
