// The library's only exported symbol.
#include <cstring>

#include "framewick_brimbox.h"
#include "plugin/catalogue.h"

namespace brimbox {
namespace {

PluginInfo pack_record = {
    FRAMEWICK_INTERFACE_VERSION,
    0,
    "com.framewick.brimbox",
    "Framewick Brimbox",
    "1.0.1",
    "Framewick",
    "Thirty effects: film looks, lens light, retro screens, paintings and prints, bent and moving pictures.",
    nullptr,
    0,
    0,
    {},
};

const PluginInfo* complete_record()
{
    const std::vector<EffectDesc>& catalogue = effect_catalogue();
    pack_record.effects = catalogue.data();
    pack_record.effect_count = static_cast<int32_t>(catalogue.size());
    std::memset(pack_record.reserved, 0, sizeof pack_record.reserved);
    return &pack_record;
}

} // namespace
} // namespace brimbox

extern "C" __attribute__((visibility("default"))) const PluginInfo* framewick_plugin_info(void)
{
    try {
        // Completed once; if the catalogue could not be allocated the static stays
        // uninitialised and the next call tries again.
        static const PluginInfo* const record = brimbox::complete_record();
        return record;
    } catch (...) {
        return nullptr;
    }
}
