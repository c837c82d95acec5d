/* A loadable library that is not an effects pack: it lacks framewick_plugin_info. */
__attribute__((visibility("default"))) int not_an_effects_pack(void) { return 0; }
