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
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "framewick_brimbox.h"
#include "hosts/frei0r_settings.h"
#include "hosts/straight_alpha.h"

// Defined in the plug-in's own generated source, for example "halation".
extern const char brimbox_frei0r_effect_id[];

namespace {

using brimbox_hosts::frei0r_setting;
using brimbox_hosts::frei0r_value;
using brimbox_hosts::is_switch;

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

// ---- Converting on two threads ------------------------------------------------

// Pixels from one layout into the other: convert_pixels' arguments.
struct Conversion {
    const uint8_t* from;
    uint8_t* to;
    size_t pixel_count;
    const brimbox_hosts::AlphaTable* table;
};

void convert(const Conversion& c) { brimbox_hosts::convert_pixels(c.from, c.to, c.pixel_count, *c.table, true); }

// Frames from this many pixels on are converted on two threads: waking the
// helper costs some tens of microseconds.
constexpr size_t split_from = size_t{1} << 18;

// frei0r calls a plug-in on one host thread, and each way a 1080p frame takes
// that thread about 0.7 ms, a fifth of what a light effect's render takes on
// two workers. A helper thread of the instance converts the far half of every
// large frame meanwhile; it sleeps between frames, so that it never holds a
// core the host or the pack's workers could use.
class ConversionHelper {
public:
    ConversionHelper()
    {
        // The helper blocks every signal, which stay the host's threads'. A
        // process that cannot start it converts alone.
        sigset_t all, before;
        sigfillset(&all);
        if (pthread_sigmask(SIG_SETMASK, &all, &before) != 0) return;
        started_ = pthread_create(&thread_, nullptr, helper_main, this) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ConversionHelper(const ConversionHelper&) = delete;
    ConversionHelper& operator=(const ConversionHelper&) = delete;

    ~ConversionHelper()
    {
        if (!started_) return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        posted_.notify_one();
        pthread_join(thread_, nullptr);
    }

    // False in a child of fork(), which has a copy of the helper's waits but
    // not its thread.
    bool ours() const { return getpid() == owner_; }

    void convert_frame(const Conversion& c)
    {
        if (!started_ || !ours()) {
            convert(c);
            return;
        }
        // Whole runs of sixteen pixels each, as convert_pixels takes them.
        const size_t near = c.pixel_count / 32 * 16;
        {
            const std::lock_guard lock(mutex_);
            work_ = Conversion{c.from + 4 * near, c.to + 4 * near, c.pixel_count - near, c.table};
            pending_.store(true, std::memory_order_relaxed);
        }
        posted_.notify_one();
        convert(Conversion{c.from, c.to, near, c.table});
        // The two halves end at about the same time: a short wait awake
        // saves a wake-up, which can take longer than the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (pending_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        }
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return !pending_.load(std::memory_order_relaxed); });
    }

private:
    static void* helper_main(void* self)
    {
        auto& h = *static_cast<ConversionHelper*>(self);
        std::unique_lock lock(h.mutex_);
        for (;;) {
            h.posted_.wait(lock, [&h] { return h.stopping_ || h.pending_.load(std::memory_order_relaxed); });
            if (h.stopping_) return nullptr;
            const Conversion work = h.work_;
            lock.unlock();
            convert(work);
            lock.lock();
            h.pending_.store(false, std::memory_order_release);
            h.finished_.notify_one();
        }
    }

    const pid_t owner_ = getpid();
    bool started_ = false;
    pthread_t thread_{};
    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    Conversion work_{};
    std::atomic<bool> pending_{false}; // work_ posted and not yet converted
    bool stopping_ = false;
};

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
    std::unique_ptr<ConversionHelper> helper; // made for frames from split_from pixels on

    void convert(const Conversion& c) const
    {
        if (helper != nullptr)
            helper->convert_frame(c);
        else
            ::convert(c);
    }

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance()
    {
        // A child of fork() leaves its copy of the parent's helper be: ending
        // waits that belong to a thread it does not have could hang.
        if (helper != nullptr && !helper->ours()) (void)helper.release();
    }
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
            s->settings.push_back(frei0r_setting(p, p.default_value));
            s->values.push_back(p.default_value);
        }
        // aligned_alloc reports a frame too large for memory as null under
        // every allocator, sanitizers included, where operator new may abort
        // instead. Rows on cache lines, as the pack's own vectors want them.
        const size_t bytes = size_t{width} * height * 4;
        s->pack_frame.reset(static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
        if (s->pack_frame == nullptr) return nullptr;
        // Without a helper (no memory for it) frames are converted alone.
        if (size_t{width} * height >= split_from) s->helper.reset(new (std::nothrow) ConversionHelper);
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

    // frei0r RGBA (straight) into the pack's BGRA (premultiplied), and back.
    // The pack works in the host's output frame unless that is the input:
    // an update then streams two frames through memory instead of three,
    // which on a machine whose cache others share took 0.2 to 0.3 ms off a
    // 1080p Halation update.
    uint8_t* pack = out != in ? out : s->pack_frame.get();
    s->convert(Conversion{in, pack, pixel_count, &brimbox_hosts::premultiplied});
    HostFrame frame{pack, s->width, s->height, 4 * s->width, 0};
    const RenderContext ctx{1.0, time, static_cast<double>(s->updates)};
    ++s->updates;
    const int32_t result = s->effect->render(&frame, s->values.data(), s->effect->param_count, &ctx);
    if (result == FRAMEWICK_RENDER_OK)
        s->convert(Conversion{pack, out, pixel_count, &brimbox_hosts::straight});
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
    s->values[i] = frei0r_value(s->effect->params[i], s->settings[i]);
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
