// Tests' side of the frei0r interface: loads a plug-in the way ffmpeg and MLT
// do (dlopen, then look up every entry point), and the straight <-> premultiplied
// conversions worked out independently of the adapter's tables.
#pragma once

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

struct Frei0rPlugin {
    void* module = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*get_plugin_info)(f0r_plugin_info_t*) = nullptr;
    void (*get_param_info)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*set_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*get_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*) = nullptr;

    // Throws when the module does not load or lacks an entry point. The module
    // stays loaded until the program ends.
    explicit Frei0rPlugin(const std::string& path)
    {
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) throw std::runtime_error(dlerror());
        find(init, "f0r_init");
        find(deinit, "f0r_deinit");
        find(get_plugin_info, "f0r_get_plugin_info");
        find(get_param_info, "f0r_get_param_info");
        find(construct, "f0r_construct");
        find(destruct, "f0r_destruct");
        find(set_param_value, "f0r_set_param_value");
        find(get_param_value, "f0r_get_param_value");
        find(update, "f0r_update");
        find(update2, "f0r_update2");
    }

    template <typename Fn> void find(Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn>(dlsym(module, name));
        if (fn == nullptr) throw std::runtime_error(std::string("no ") + name);
    }

    f0r_plugin_info_t info() const
    {
        f0r_plugin_info_t i{};
        get_plugin_info(&i);
        return i;
    }
    f0r_param_info_t param_info(int index) const
    {
        f0r_param_info_t i{};
        get_param_info(&i, index);
        return i;
    }
    double get(f0r_instance_t instance, int index) const
    {
        double v = -1;
        get_param_value(instance, &v, index);
        return v;
    }
    void set(f0r_instance_t instance, int index, double v) const { set_param_value(instance, &v, index); }

    // One update of a width x height instance on straight RGBA bytes.
    // One update; `in_place` hands over one frame as both input and output,
    // as some hosts do.
    std::vector<uint8_t> run(f0r_instance_t instance, double time, const std::vector<uint8_t>& rgba,
                             bool in_place = false) const
    {
        std::vector<uint32_t> in(rgba.size() / 4), out(rgba.size() / 4, 0x5A5A5A5Au);
        std::memcpy(in.data(), rgba.data(), rgba.size());
        if (in_place) out = in;
        update(instance, time, in_place ? out.data() : in.data(), out.data());
        std::vector<uint8_t> result(rgba.size());
        std::memcpy(result.data(), out.data(), rgba.size());
        return result;
    }
};

// round(c × a / 255) and round(p × 255 / a), halves upward, in doubles.
inline uint8_t premultiply(unsigned c, unsigned a)
{
    return static_cast<uint8_t>(std::floor(c * a / 255.0 + 0.5));
}
inline uint8_t unpremultiply(unsigned p, unsigned a)
{
    return a == 0 ? 0 : static_cast<uint8_t>(std::fmin(255.0, std::floor(p * 255.0 / a + 0.5)));
}

// Straight RGBA bytes into premultiplied BGRA bytes, and back: red and blue
// swap places and each colour is scaled by its pixel's alpha.
inline std::vector<uint8_t> swap_and_scale(const std::vector<uint8_t>& from, uint8_t (*scale)(unsigned, unsigned))
{
    std::vector<uint8_t> to(from.size());
    for (size_t i = 0; i < from.size(); i += 4) {
        const unsigned a = from[i + 3];
        to[i + 0] = scale(from[i + 2], a);
        to[i + 1] = scale(from[i + 1], a);
        to[i + 2] = scale(from[i + 0], a);
        to[i + 3] = static_cast<uint8_t>(a);
    }
    return to;
}
inline std::vector<uint8_t> rgba_to_bgra_premultiplied(const std::vector<uint8_t>& rgba)
{
    return swap_and_scale(rgba, premultiply);
}
inline std::vector<uint8_t> bgra_premultiplied_to_rgba(const std::vector<uint8_t>& bgra)
{
    return swap_and_scale(bgra, unpremultiply);
}
