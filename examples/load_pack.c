/* Loads the effects pack as a host editor would and prints its catalogue.
 * Usage: load_pack [path/to/libframewick_brimbox.so] */
#include <dlfcn.h>
#include <stdio.h>

#include "framewick_brimbox.h"

/* Finds the pack's entry function at run time and walks the record it returns, one line per
   effect; a failed load, a missing symbol or a null record gives exit status 1. */
int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "./libframewick_brimbox.so";
    /* RTLD_NOW makes unresolved symbols fail here rather than at a later call. */
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "load_pack: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    FramewickPluginInfoFn entry = (FramewickPluginInfoFn)dlsym(module, "framewick_plugin_info");
    const PluginInfo* info = entry != NULL ? entry() : NULL;
    if (info == NULL) {
        fprintf(stderr, "load_pack: %s has no usable framewick_plugin_info\n", path);
        dlclose(module);
        return 1;
    }
    printf("%s %s by %s (%s)\n%s\n\n", info->pack_name, info->pack_version, info->vendor, info->pack_id,
           info->description);
    for (int32_t i = 0; i < info->effect_count; ++i) {
        const EffectDesc* e = &info->effects[i];
        printf("%2d  %-20s %-20s %-8s %d params%s\n", i, e->id, e->name, e->category, e->param_count,
               e->time_dependent ? ", changes with time" : "");
    }
    /* The record, its strings and the effects array live in the library, so it is unloaded only
       after the last line is printed. */
    dlclose(module);
    return 0;
}
