// A frei0r filter plug-in that carries one effect of the pack.
//
// Every plug-in brimbox_<id>.so is this file plus one generated line naming
// its effect id. The plug-in is an ordinary host of the library: it finds its
// effect by id in the record of framewick_plugin_info and calls its render
// entry, so it grows with the catalogue without knowing any effect.
//
// frei0r hands over straight-alpha RGBA bytes and parameter values in 0..1;
// the pack takes premultiplied BGRA and values in each parameter's own range.
// Nothing here prints, throws towards the host or allocates while rendering.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "framewick_brimbox.h"

// Defined in the plug-in's own generated source, for example "halation".
extern const char brimbox_frei0r_effect_id[];

namespace {

// ---- Pixels ---------------------------------------------------------------

// Correctly rounded conversions between straight and premultiplied 8-bit
// colour, as tables indexed [alpha][colour] so that a frame costs two lookups
// per channel. At alpha 255 both are the identity, so opaque video survives a
// picture-preserving render byte for byte.
using ByteTable = std::array<std::array<uint8_t, 256>, 256>;

// round(c × a / 255): 255 is odd, so c × a / 255 never lies on a half and
// adding 127 before the integer division rounds to nearest.
constexpr ByteTable premultiply_table()
{
    ByteTable t{};
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c) t[a][c] = static_cast<uint8_t>((c * a + 127) / 255);
    return t;
}

// round(p × 255 / a), halves upward, for p <= a; the pack never writes a colour
// above its alpha, but such a byte still gives 255 rather than wrapping. A
// pixel without alpha has no colour.
constexpr ByteTable unpremultiply_table()
{
    ByteTable t{};
    for (unsigned a = 1; a < 256; ++a)
        for (unsigned p = 0; p < 256; ++p)
            t[a][p] = static_cast<uint8_t>(std::min(255u, (510 * p + a) / (2 * a)));
    return t;
}

constexpr ByteTable premultiplied = premultiply_table();
constexpr ByteTable straight = unpremultiply_table();

// frei0r RGBA (straight) into the pack's BGRA (premultiplied) with the
// premultiplying table, and back with the other: both swap red and blue and
// scale each colour by its pixel's alpha.
void convert_pixels(const uint8_t* from, uint8_t* to, size_t pixel_count, const ByteTable& table)
{
    for (size_t i = 0; i < pixel_count; ++i, from += 4, to += 4) {
        const auto& scale = table[from[3]];
        to[0] = scale[from[2]];
        to[1] = scale[from[1]];
        to[2] = scale[from[0]];
        to[3] = from[3];
    }
}

// ---- Parameters -----------------------------------------------------------

// A switch is a unitless parameter that is either 0 or 1.
bool is_switch(const ParamDesc& p)
{
    return p.min == 0.0 && p.max == 1.0 && p.step == 1.0 && p.unit[0] == '\0';
}

// The frei0r value (0..1) that stands for the table default.
double setting_of_default(const ParamDesc& p)
{
    if (is_switch(p)) return p.default_value >= 0.5 ? 1.0 : 0.0;
    return p.max > p.min ? (p.default_value - p.min) / (p.max - p.min) : 0.0;
}

// A frei0r value in the parameter's own range. Values outside 0..1 are held to
// its ends and a value that is not a number counts as 0, so the effect only
// ever sees values its controls could give. Hosts read the default back and
// store it, MLT with six significant digits (0.183673 for a duration of 2 s in
// 0.2..10 s); a setting that close to the default gives the table default
// exactly, so an untouched control renders as the library's defaults do.
double value_of_setting(const ParamDesc& p, double setting)
{
    if (is_switch(p)) return setting >= 0.5 ? 1.0 : 0.0;
    if (std::fabs(setting - setting_of_default(p)) <= 1e-6) return p.default_value;
    const double v = setting >= 0.0 ? std::min(setting, 1.0) : 0.0;
    return std::clamp(p.min + v * (p.max - p.min), p.min, p.max);
}

// ---- The effect -----------------------------------------------------------

// The effect of this plug-in, or null when the library offers no usable record
// (for example a library of another interface version) or lacks the id.
const EffectDesc* find_effect()
{
    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr || info->interface_version != FRAMEWICK_INTERFACE_VERSION) return nullptr;
    for (int32_t i = 0; i < info->effect_count; ++i) {
        const EffectDesc& e = info->effects[i];
        if (std::strcmp(e.id, brimbox_frei0r_effect_id) == 0 && e.render != nullptr) return &e;
    }
    return nullptr;
}

// "26 px", "60%", "-90°": how a value reads in the user's words.
std::string with_unit(double value, const char* unit)
{
    char number[32];
    std::snprintf(number, sizeof number, "%g", value);
    const bool spaced = std::strcmp(unit, "px") == 0 || std::strcmp(unit, "s") == 0;
    return std::string(number) + (spaced ? " " : "") + unit;
}

std::string explain(const ParamDesc& p)
{
    if (is_switch(p)) return std::string(p.label) + ", on or off, default " + (p.default_value >= 0.5 ? "on" : "off");
    return std::string(p.label) + ", " + with_unit(p.min, p.unit) + " to " + with_unit(p.max, p.unit) +
           ", default " + with_unit(p.default_value, p.unit);
}

// What the host shows: built once, kept for the life of the plug-in because
// frei0r hands out the string pointers.
struct Description {
    const EffectDesc* effect;
    std::string name;
    std::string explanation;
    std::vector<std::string> parameters;
};

Description describe(const EffectDesc* effect)
{
    Description d{effect, std::string("Brimbox ") + effect->name,
                  std::string(effect->description) + " (" + effect->category + ", Framewick Brimbox)", {}};
    for (int32_t i = 0; i < effect->param_count; ++i) d.parameters.push_back(explain(effect->params[i]));
    return d;
}

struct EffectMissing {};

// Built on first use under the runtime's one-time guard; an initialiser that
// throws leaves it unbuilt, so a later call (after memory came back, say)
// tries again.
const Description* description()
{
    try {
        static const Description d = [] {
            const EffectDesc* effect = find_effect();
            if (effect == nullptr) throw EffectMissing{};
            return describe(effect);
        }();
        return &d;
    } catch (...) {
        return nullptr;
    }
}

// ---- Instances ------------------------------------------------------------

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};

struct Instance {
    const EffectDesc* effect = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> settings; // as the host set them, 0..1
    std::vector<double> values;   // the same in the effect's own units
    std::unique_ptr<uint8_t, FreeBytes> pack_frame; // premultiplied BGRA, 4 × width bytes a row
    uint64_t updates = 0;
};

Instance* make_instance(unsigned width, unsigned height)
{
    const Description* d = description();
    // The pack's frame record holds the row length in bytes as a 32-bit int.
    if (d == nullptr || width == 0 || height == 0 || width > INT32_MAX / 4 || height > INT32_MAX) return nullptr;
    try {
        auto s = std::make_unique<Instance>();
        s->effect = d->effect;
        s->width = static_cast<int32_t>(width);
        s->height = static_cast<int32_t>(height);
        for (int32_t i = 0; i < s->effect->param_count; ++i) {
            const ParamDesc& p = s->effect->params[i];
            s->settings.push_back(setting_of_default(p));
            s->values.push_back(p.default_value);
        }
        // malloc reports a frame too large for memory as null under every
        // allocator, sanitizers included, where operator new may abort instead.
        s->pack_frame.reset(static_cast<uint8_t*>(std::malloc(size_t{width} * height * 4)));
        if (s->pack_frame == nullptr) return nullptr;
        return s.release();
    } catch (...) {
        return nullptr;
    }
}

void update(Instance* s, double time, const uint32_t* inframe, uint32_t* outframe)
{
    if (s == nullptr || inframe == nullptr || outframe == nullptr) return;
    const auto* in = reinterpret_cast<const uint8_t*>(inframe);
    auto* out = reinterpret_cast<uint8_t*>(outframe);
    const size_t pixel_count = size_t(s->width) * size_t(s->height);

    convert_pixels(in, s->pack_frame.get(), pixel_count, premultiplied);
    HostFrame frame{s->pack_frame.get(), s->width, s->height, 4 * s->width, 0};
    const RenderContext ctx{1.0, time, static_cast<double>(s->updates)};
    ++s->updates;
    const int32_t result = s->effect->render(&frame, s->values.data(), s->effect->param_count, &ctx);
    if (result == FRAMEWICK_RENDER_OK)
        convert_pixels(s->pack_frame.get(), out, pixel_count, straight);
    else if (out != in)
        std::memcpy(out, in, pixel_count * 4);
}

} // namespace

// ---- The frei0r entry points ------------------------------------------------
// They call only file-local routines, never each other, so a host that loads
// several plug-ins into one symbol scope cannot route one plug-in's calls into
// another's.

extern "C" {

int f0r_init(void)
{
    return description() != nullptr ? 1 : 0;
}

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info)
{
    if (info == nullptr) return;
    const Description* d = description();
    info->name = d != nullptr ? d->name.c_str() : brimbox_frei0r_effect_id;
    info->author = "Framewick";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = d != nullptr ? d->effect->param_count : 0;
    info->explanation = d != nullptr ? d->explanation.c_str() : "The Framewick Brimbox library offers no such effect.";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index)
{
    const Description* d = description();
    if (info == nullptr || d == nullptr || param_index < 0 || param_index >= d->effect->param_count) return;
    const ParamDesc& p = d->effect->params[param_index];
    info->name = p.id;
    info->type = is_switch(p) ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
    info->explanation = d->parameters[static_cast<size_t>(param_index)].c_str();
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    return make_instance(width, height);
}

void f0r_destruct(f0r_instance_t instance)
{
    delete static_cast<Instance*>(instance);
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    auto* s = static_cast<Instance*>(instance);
    if (s == nullptr || param == nullptr || param_index < 0 || param_index >= s->effect->param_count) return;
    const auto i = static_cast<size_t>(param_index);
    s->settings[i] = *static_cast<const double*>(param);
    s->values[i] = value_of_setting(s->effect->params[i], s->settings[i]);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    auto* s = static_cast<Instance*>(instance);
    if (s == nullptr || param == nullptr || param_index < 0 || param_index >= s->effect->param_count) return;
    *static_cast<double*>(param) = s->settings[static_cast<size_t>(param_index)];
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe)
{
    update(static_cast<Instance*>(instance), time, inframe, outframe);
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t*,
                 const uint32_t*, uint32_t* outframe)
{
    update(static_cast<Instance*>(instance), time, inframe1, outframe);
}

} // extern "C"
