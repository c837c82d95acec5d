#include "plugin/catalogue.h"

#include "plugin/descriptors.h"

namespace brimbox {

namespace {

std::vector<EffectDesc> build_catalogue()
{
    using Accessor = const EffectDesc* (*)(int32_t*);
    constexpr Accessor families[] = {looks_effects, light_effects, retro_effects, paint_effects,
                                     distort_effects};
    std::vector<EffectDesc> catalogue;
    for (Accessor family : families) {
        int32_t count = 0;
        const EffectDesc* first = family(&count);
        catalogue.insert(catalogue.end(), first, first + count);
    }
    return catalogue;
}

} // namespace

const std::vector<EffectDesc>& effect_catalogue()
{
    // A function-local static: initialised once under the runtime's thread-safe
    // guard, retried if the initialiser throws, and destroyed by the exit
    // handler that the runtime registers for this library at unload.
    static const std::vector<EffectDesc> catalogue = build_catalogue();
    return catalogue;
}

} // namespace brimbox
