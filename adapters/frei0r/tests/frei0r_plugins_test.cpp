// The built plug-ins against the library: one for every effect of the
// catalogue, each describing its effect and rendering what the library
// renders, at its defaults and at other settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frei0r_host.h"
#include "pack_reference.h"

namespace {

std::string plugin_path(const std::string& id)
{
    return std::string(BRIMBOX_FREI0R_DIR) + "/brimbox_" + id + ".so";
}

std::vector<const EffectDesc*> catalogue()
{
    std::vector<const EffectDesc*> effects;
    const PluginInfo* info = framewick_plugin_info();
    for (int32_t i = 0; i < info->effect_count; ++i) effects.push_back(&info->effects[i]);
    return effects;
}

TEST(Frei0rPlugins, OneForEveryEffectDescribingIt)
{
    std::set<std::string> expected;
    for (const EffectDesc* effect : catalogue()) {
        SCOPED_TRACE(effect->id);
        expected.insert(std::string("brimbox_") + effect->id + ".so");
        Frei0rPlugin plugin(plugin_path(effect->id));
        EXPECT_EQ(plugin.init(), 1);
        const f0r_plugin_info_t info = plugin.info();
        EXPECT_EQ(info.name, std::string("Brimbox ") + effect->name);
        EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
        EXPECT_EQ(info.num_params, effect->param_count);
        for (int32_t i = 0; i < effect->param_count; ++i) {
            const f0r_param_info_t p = plugin.param_info(i);
            EXPECT_STREQ(p.name, effect->params[i].id);
            EXPECT_EQ(p.type, is_switch(effect->params[i]) ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE);
            EXPECT_NE(std::string(p.explanation).find(effect->params[i].label), std::string::npos);
        }
    }
    // Nothing more: no plug-in for an effect the catalogue does not have.
    std::set<std::string> built;
    for (const auto& entry : std::filesystem::directory_iterator(BRIMBOX_FREI0R_DIR))
        built.insert(entry.path().filename().string());
    EXPECT_EQ(built, expected);
}

// A fresh instance gives the library's picture at the table defaults; after
// settings change, the library's picture at the values they map to, with the
// update's time and the instance's update count as frame number.
TEST(Frei0rPlugins, RenderWhatTheLibraryRenders)
{
    constexpr int32_t w = 48, h = 32;
    for (const EffectDesc* effect : catalogue()) {
        SCOPED_TRACE(effect->id);
        Frei0rPlugin plugin(plugin_path(effect->id));
        f0r_instance_t instance = plugin.construct(w, h);
        ASSERT_NE(instance, nullptr);

        const std::vector<uint8_t> first = straight_picture(w, h, 0);
        EXPECT_EQ(plugin.run(instance, 0.0, first),
                  render_reference(*effect, first, w, h, testing_support::defaults_of(*effect), 0.0, 0.0));

        std::vector<double> settings;
        for (int32_t i = 0; i < effect->param_count; ++i) {
            const ParamDesc& p = effect->params[i];
            settings.push_back(is_switch(p) ? (p.default_value >= 0.5 ? 0.0 : 1.0) : 0.3);
            plugin.set(instance, i, settings.back());
        }
        const std::vector<uint8_t> second = straight_picture(w, h, 5);
        EXPECT_EQ(plugin.run(instance, 1.75, second),
                  render_reference(*effect, second, w, h, values_of_settings(*effect, settings), 1.75, 1.0));
        plugin.destruct(instance);
    }
}

} // namespace
