/* A host that renders with the pack and then unloads it, twice over, once
 * while another of its threads that rendered is still alive: the pack's
 * worker threads must never be left running in code that is gone, and none
 * may be left at all.
 * Usage: unload_after_render path/to/libframewick_brimbox.so */
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "framewick_brimbox.h"

static const EffectDesc* find_effect(const PluginInfo* info, const char* id)
{
    for (int32_t i = 0; i < info->effect_count; ++i)
        if (strcmp(info->effects[i].id, id) == 0) return &info->effects[i];
    return NULL;
}

static int render(const EffectDesc* effect)
{
    enum { width = 320, height = 180 };
    static _Thread_local uint8_t pixels[width * height * 4];
    for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = (uint8_t)(i % 4 == 3 ? 255 : (i * 7) % 251);
    HostFrame frame = {pixels, width, height, width * 4, 0};
    const RenderContext ctx = {1.0, 0.5, 12.0};
    return effect->render(&frame, NULL, 0, &ctx);
}

struct OtherHostThread {
    const EffectDesc* effect;
    int result;
    atomic_int rendered;
    atomic_int may_leave;
};

static void* other_host_thread(void* arg)
{
    struct OtherHostThread* t = arg;
    t->result = render(t->effect);
    atomic_store(&t->rendered, 1);
    while (!atomic_load(&t->may_leave)) {
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    return NULL;
}

static int threads_of_this_process(void)
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL) return -1;
    int count = 0;
    for (struct dirent* entry; (entry = readdir(tasks)) != NULL;)
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

static void sleep_a_little(void)
{
    const struct timespec pause = {0, 50000000};
    nanosleep(&pause, NULL);
}

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const int threads_before = threads_of_this_process();
    for (int round = 0; round < 2; ++round) {
        void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (module == NULL) {
            fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
            return 1;
        }
        FramewickPluginInfoFn entry = (FramewickPluginInfoFn)dlsym(module, "framewick_plugin_info");
        const PluginInfo* info = entry != NULL ? entry() : NULL;
        const EffectDesc* halation = info != NULL ? find_effect(info, "halation") : NULL;
        const EffectDesc* oil_paint = info != NULL ? find_effect(info, "oil_paint") : NULL;
        if (halation == NULL || oil_paint == NULL) return 1;

        if (render(halation) != 0) return 1;
        /* In the second round another host thread has rendered and lives on
         * after the unload. */
        struct OtherHostThread other = {oil_paint, -1, 0, 0};
        pthread_t thread;
        if (round == 1) {
            if (pthread_create(&thread, NULL, other_host_thread, &other) != 0) return 1;
            while (!atomic_load(&other.rendered)) sleep_a_little();
            if (other.result != 0) return 1;
        }
        dlclose(module);
        sleep_a_little(); /* long enough for any worker left behind to wake up */
        if (round == 1) {
            atomic_store(&other.may_leave, 1);
            pthread_join(thread, NULL);
        }
        if (threads_of_this_process() != threads_before) {
            fprintf(stderr, "%d threads after the unload, %d before the load\n", threads_of_this_process(),
                    threads_before);
            return 1;
        }
    }
    puts("rendered, unloaded and reloaded");
    return 0;
}
