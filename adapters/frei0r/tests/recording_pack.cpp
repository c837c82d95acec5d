/*
 * Each render appends a deep copy of its arguments to one global list, then answers from one
 * global behaviour. A test reaches both through the exported functions: it resets, renders, then
 * reads the list. Neither global has a lock, so these calls must not overlap.
 */
#include "recording_pack.h"

#include <cstring>

namespace {

// Kinds of parameter the adapter maps differently: a percentage, a length with
// a minimum above zero, a signed angle, a switch and a fractional duration.
const ParamDesc recorder_params[] = {
    {"amount", "Amount", 0, 100, 60, 1, "%"},
    {"radius", "Radius", 4, 160, 40, 1, "px"},
    {"angle", "Angle", -90, 90, 20, 1, "\xC2\xB0"},
    {"mirrored", "Mirrored", 0, 1, 1, 1, ""},
    {"seconds", "Duration", 0.2, 10, 2, 0.1, "s"},
};

std::vector<RecordedRender> renders;
RecorderBehaviour behaviour;

int32_t render_recorder(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    RecordedRender r;
    r.width = frame->width;
    r.height = frame->height;
    r.stride = frame->stride;
    // Copied before the picture below overwrites these pixels; 48 rows of stride 256 give 12288
    // bytes.
    r.frame.assign(frame->pixels, frame->pixels + size_t(frame->stride) * size_t(frame->height));
    r.values.assign(values, values + count);
    r.count = count;
    r.ctx = *ctx;
    renders.push_back(r);
    if (!behaviour.picture.empty()) std::memcpy(frame->pixels, behaviour.picture.data(), behaviour.picture.size());
    return behaviour.result;
}

// With the recorder second, an adapter that took the first entry instead of matching the id would
// record zero values.
const EffectDesc effects[] = {
    {"other", "Other", "Looks", "Not this one.", nullptr, 0, 0, 0, 0, 0, render_recorder},
    {"recorder", "Recorder", "Light", "Remembers what it was given.", recorder_params, 5, 0, 0, 1, 0,
     render_recorder},
};

const PluginInfo pack = {FRAMEWICK_INTERFACE_VERSION, 0, "com.example.recorder", "Recorder", "1.0", "Tests",
                         "A stand-in pack.", effects, 2, 0, {}};

} // namespace

extern "C" {

__attribute__((visibility("default"))) const PluginInfo* framewick_plugin_info(void)
{
    return &pack;
}

__attribute__((visibility("default"))) const std::vector<RecordedRender>* recorder_renders()
{
    // This is the live list: later renders grow it and may move its elements.
    return &renders;
}

__attribute__((visibility("default"))) void recorder_reset(const RecorderBehaviour* b)
{
    // Copied, so the caller's object need not outlive the call.
    behaviour = *b;
    renders.clear();
}
}
