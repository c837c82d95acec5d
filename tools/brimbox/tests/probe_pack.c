/* A stand-in effects pack for the brimbox tests. Every render appends one line
 * to the file named by BRIMBOX_PROBE_LOG saying exactly what the host passed,
 * so the tests can check values, defaults and contexts. */
#include <stdio.h>
#include <stdlib.h>

#include "framewick_brimbox.h"

static void log_call(const char* id, const HostFrame* frame, const double* values, int32_t count,
                     const RenderContext* ctx)
{
    const char* path = getenv("BRIMBOX_PROBE_LOG");
    FILE* log = path ? fopen(path, "a") : NULL;
    if (log == NULL) return;
    fprintf(log, "%s count=%d values=", id, count);
    for (int32_t i = 0; i < count; ++i) fprintf(log, "%s%.17g", i ? "," : "", values[i]);
    fprintf(log, " scale=%.17g time=%.17g frame=%.17g size=%dx%d stride=%d\n", ctx->scale, ctx->time,
            ctx->frame_number, frame->width, frame->height, frame->stride);
    fclose(log);
}

/* Leaves the picture as it is. */
static int32_t render_probe(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    log_call("probe", frame, values, count, ctx);
    return FRAMEWICK_RENDER_OK;
}

/* Colour becomes alpha minus colour: still valid premultiplied data, and
 * different from the input wherever alpha is not zero. */
static int32_t render_invert(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    log_call("invert", frame, values, count, ctx);
    for (int32_t y = 0; y < frame->height; ++y) {
        uint8_t* p = frame->pixels + (size_t)y * (size_t)frame->stride;
        for (int32_t x = 0; x < frame->width; ++x, p += 4)
            for (int k = 0; k < 3; ++k) p[k] = (uint8_t)(p[3] - p[k]);
    }
    return FRAMEWICK_RENDER_OK;
}

static int32_t render_unusable(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    log_call("unusable", frame, values, count, ctx);
    return FRAMEWICK_RENDER_UNUSABLE_FRAME;
}

static int32_t render_refuse(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx)
{
    log_call("refuse", frame, values, count, ctx);
    return FRAMEWICK_RENDER_NOT_WRITTEN;
}

static const ParamDesc probe_params[2] = {
    {"level", "Level", 0, 100, 10, 1, "%"},
    {"shift", "Shift", -5, 5, 0.5, 0.25, ""},
};

static const EffectDesc effects[4] = {
    {"probe", "Probe", "Looks", "Reports what it was given.", probe_params, 2, 0, 0, 1, 0, render_probe},
    {"invert", "Invert", "Looks", "Colour becomes alpha minus colour.", NULL, 0, 0, 0, 0, 0, render_invert},
    {"unusable", "Unusable", "Glitch", "Always answers result 1.", NULL, 0, 0, 0, 0, 0, render_unusable},
    {"refuse", "Refuse", "Glitch", "Always answers result 2.", NULL, 0, 0, 0, 0, 0, render_refuse},
};

static const PluginInfo pack = {FRAMEWICK_INTERFACE_VERSION, 0, "com.example.probe", "Probe Pack", "0.1",
                                "Tests", "A pack for testing hosts.", effects, 4, 0, {0}};

__attribute__((visibility("default"))) const PluginInfo* framewick_plugin_info(void) { return &pack; }
