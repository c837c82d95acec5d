/* Framewick Brimbox: the records a host reads from the effects pack.
 *
 * A host loads libframewick_brimbox.so, looks up the one exported function
 * framewick_plugin_info and calls it. The record it returns lists thirty
 * effects; each names its parameters and carries its render entry.
 *
 * The layout of every record here is fixed byte for byte (64-bit, little
 * endian, 8-byte pointers); the checks at the end of this file hold it. */
#ifndef FRAMEWICK_BRIMBOX_H
#define FRAMEWICK_BRIMBOX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One frame of 8-bit premultiplied pixels, bytes B, G, R, A, owned by the host.
 * Pixel (x, y) is at pixels + y * stride + 4 * x; bytes of a row beyond
 * 4 * width are never touched. */
typedef struct HostFrame {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t padding0;
} HostFrame;

typedef struct RenderContext {
    double scale;        /* pixel scale: every "px" length is multiplied by it */
    double time;         /* seconds; read only by time-dependent effects */
    double frame_number; /* changes from frame to frame; seeds TV Roll's snow */
} RenderContext;

/* Render result codes. On anything but FRAMEWICK_RENDER_OK the frame is untouched. */
typedef int32_t RenderResult;
enum {
    FRAMEWICK_RENDER_OK = 0,             /* the picture was written back */
    FRAMEWICK_RENDER_UNUSABLE_FRAME = 1, /* null frame or pixels, size <= 0, stride < 4 * width */
    FRAMEWICK_RENDER_NOT_WRITTEN = 2     /* the effect produced no picture of the frame's size
                                            (this includes running out of memory) */
};

/* values[i] is parameter i of the effect's table; count values are valid (fewer
 * take defaults, more are ignored). ctx gives scale, time and frame number. */
typedef int32_t (*RenderFn)(const HostFrame* frame, const double* values, int32_t count,
                            const RenderContext* ctx);

typedef struct ParamDesc {
    const char* id;
    const char* label;
    double min;
    double max;
    double default_value;
    double step;
    const char* unit; /* "%", "px", "\xC2\xB0", "s", "x" or ""; never null */
} ParamDesc;

typedef struct EffectDesc {
    const char* id;
    const char* name;
    const char* category; /* "Looks", "Light", "Glitch", "Stylize" or "Distort" */
    const char* description;
    const ParamDesc* params;
    int32_t param_count;
    int32_t padding0;
    uint64_t reserved;
    int32_t time_dependent; /* 1 when the picture changes with ctx->time */
    int32_t padding1;
    RenderFn render;
} EffectDesc;

typedef struct PluginInfo {
    int32_t interface_version;
    int32_t padding0;
    const char* pack_id;
    const char* pack_name;
    const char* pack_version;
    const char* vendor;
    const char* description;
    const EffectDesc* effects;
    int32_t effect_count;
    int32_t padding1;
    uint8_t reserved[48];
} PluginInfo;

#define FRAMEWICK_INTERFACE_VERSION 2

/* The one exported function. Returns the pack record, the same pointer on every
 * call; null only if the catalogue could not be allocated (a later call retries). */
typedef const PluginInfo* (*FramewickPluginInfoFn)(void);
const PluginInfo* framewick_plugin_info(void);

#ifdef __cplusplus
} /* extern "C" */
#define FRAMEWICK_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#else
#define FRAMEWICK_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#endif

#include <stddef.h>

FRAMEWICK_LAYOUT_CHECK(sizeof(void*) == 8, "the records are laid out for 64-bit hosts");
FRAMEWICK_LAYOUT_CHECK(sizeof(PluginInfo) == 112, "PluginInfo is 112 bytes");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, interface_version) == 0, "PluginInfo.interface_version");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, pack_id) == 8, "PluginInfo.pack_id");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, pack_name) == 16, "PluginInfo.pack_name");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, pack_version) == 24, "PluginInfo.pack_version");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, vendor) == 32, "PluginInfo.vendor");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, description) == 40, "PluginInfo.description");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, effects) == 48, "PluginInfo.effects");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, effect_count) == 56, "PluginInfo.effect_count");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, padding1) == 60, "PluginInfo padding");
FRAMEWICK_LAYOUT_CHECK(offsetof(PluginInfo, reserved) == 64, "PluginInfo.reserved");

FRAMEWICK_LAYOUT_CHECK(sizeof(EffectDesc) == 72, "EffectDesc is 72 bytes");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, id) == 0, "EffectDesc.id");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, name) == 8, "EffectDesc.name");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, category) == 16, "EffectDesc.category");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, description) == 24, "EffectDesc.description");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, params) == 32, "EffectDesc.params");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, param_count) == 40, "EffectDesc.param_count");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, padding0) == 44, "EffectDesc padding");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, reserved) == 48, "EffectDesc.reserved");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, time_dependent) == 56, "EffectDesc.time_dependent");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, padding1) == 60, "EffectDesc padding");
FRAMEWICK_LAYOUT_CHECK(offsetof(EffectDesc, render) == 64, "EffectDesc.render");

FRAMEWICK_LAYOUT_CHECK(sizeof(ParamDesc) == 56, "ParamDesc is 56 bytes");
FRAMEWICK_LAYOUT_CHECK(offsetof(ParamDesc, id) == 0, "ParamDesc.id");
FRAMEWICK_LAYOUT_CHECK(offsetof(ParamDesc, label) == 8, "ParamDesc.label");
FRAMEWICK_LAYOUT_CHECK(offsetof(ParamDesc, min) == 16, "ParamDesc.min");
FRAMEWICK_LAYOUT_CHECK(offsetof(ParamDesc, max) == 24, "ParamDesc.max");
FRAMEWICK_LAYOUT_CHECK(offsetof(ParamDesc, default_value) == 32, "ParamDesc.default_value");
FRAMEWICK_LAYOUT_CHECK(offsetof(ParamDesc, step) == 40, "ParamDesc.step");
FRAMEWICK_LAYOUT_CHECK(offsetof(ParamDesc, unit) == 48, "ParamDesc.unit");

FRAMEWICK_LAYOUT_CHECK(offsetof(HostFrame, pixels) == 0, "HostFrame.pixels");
FRAMEWICK_LAYOUT_CHECK(offsetof(HostFrame, width) == 8, "HostFrame.width");
FRAMEWICK_LAYOUT_CHECK(offsetof(HostFrame, height) == 12, "HostFrame.height");
FRAMEWICK_LAYOUT_CHECK(offsetof(HostFrame, stride) == 16, "HostFrame.stride");

FRAMEWICK_LAYOUT_CHECK(sizeof(RenderContext) == 24, "RenderContext is 24 bytes");
FRAMEWICK_LAYOUT_CHECK(offsetof(RenderContext, scale) == 0, "RenderContext.scale");
FRAMEWICK_LAYOUT_CHECK(offsetof(RenderContext, time) == 8, "RenderContext.time");
FRAMEWICK_LAYOUT_CHECK(offsetof(RenderContext, frame_number) == 16, "RenderContext.frame_number");

#undef FRAMEWICK_LAYOUT_CHECK

#endif /* FRAMEWICK_BRIMBOX_H */
