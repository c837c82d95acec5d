// What a frei0r plug-in should give, worked out by calling the library
// directly: the pictures the tests feed to plug-ins and hosts, and the same
// frames rendered through the effect's render entry.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "frei0r_host.h"
#include "framewick_brimbox.h"
#include "support/frames.h"

inline const EffectDesc* pack_effect(const std::string& id)
{
    const PluginInfo* info = framewick_plugin_info();
    for (int32_t i = 0; info != nullptr && i < info->effect_count; ++i)
        if (id == info->effects[i].id) return &info->effects[i];
    return nullptr;
}

inline bool is_switch(const ParamDesc& p)
{
    return p.min == 0 && p.max == 1 && p.step == 1 && p.unit[0] == '\0';
}

// The values a plug-in passes for frei0r settings in 0..1.
inline std::vector<double> values_of_settings(const EffectDesc& effect, const std::vector<double>& settings)
{
    std::vector<double> values;
    for (int32_t i = 0; i < effect.param_count; ++i) {
        const ParamDesc& p = effect.params[i];
        const double s = settings[size_t(i)];
        values.push_back(is_switch(p) ? (s >= 0.5 ? 1.0 : 0.0) : p.min + s * (p.max - p.min));
    }
    return values;
}

// The shared test picture as straight RGBA bytes (lights, colour bars, skin,
// fine detail, a transparent corner), shifted right by `shift` pixels so that
// every frame of a clip differs.
inline std::vector<uint8_t> straight_picture(int32_t w, int32_t h, int32_t shift = 0)
{
    const testing_support::TestFrame f = testing_support::test_picture(w, h);
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(&bgra[(size_t(y) * w + x) * 4], f.px(((x - shift) % w + w) % w, y), 4);
    return bgra_premultiplied_to_rgba(bgra);
}

// One frame of straight RGBA through the effect's render entry; on a failed
// render the frame comes back as it went in.
inline std::vector<uint8_t> render_reference(const EffectDesc& effect, const std::vector<uint8_t>& rgba, int32_t w,
                                             int32_t h, const std::vector<double>& values, double time,
                                             double frame_number)
{
    std::vector<uint8_t> bgra = rgba_to_bgra_premultiplied(rgba);
    const HostFrame frame{bgra.data(), w, h, 4 * w, 0};
    const RenderContext ctx{1.0, time, frame_number};
    if (effect.render(&frame, values.data(), int32_t(values.size()), &ctx) != FRAMEWICK_RENDER_OK) return rgba;
    return bgra_premultiplied_to_rgba(bgra);
}
