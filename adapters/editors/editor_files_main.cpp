// brimbox_editor_files: writes the Kdenlive and Shotcut description files of
// every effect in the library's catalogue.
//
//   brimbox_editor_files --kdenlive DIR --shotcut DIR
//
// DIR may be an editor's own folder: only brimbox_* entries are replaced, so
// effects that left the catalogue leave the folder too and nothing else is
// touched. The library is read through its public header, as any host does.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor_controls.h"

namespace fs = std::filesystem;

namespace {

bool write_file(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "brimbox_editor_files: cannot write %s\n", path.c_str());
    return bool(out);
}

// Empties `dir` of what an earlier run wrote there, creating it if needed.
void clear_pack_entries(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("brimbox_", 0) == 0) fs::remove_all(entry.path());
}

int usage()
{
    std::fprintf(stderr, "usage: brimbox_editor_files --kdenlive DIR --shotcut DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path kdenlive_dir, shotcut_dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--kdenlive") == 0) kdenlive_dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--shotcut") == 0) shotcut_dir = argv[i + 1];
        else return usage();
    }
    if (argc != 5 || kdenlive_dir.empty() || shotcut_dir.empty()) return usage();

    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr || info->interface_version != FRAMEWICK_INTERFACE_VERSION) {
        std::fprintf(stderr, "brimbox_editor_files: the library offers no catalogue of this interface version\n");
        return 1;
    }
    try {
        clear_pack_entries(kdenlive_dir);
        clear_pack_entries(shotcut_dir);
        bool written = true;
        for (int32_t i = 0; i < info->effect_count; ++i) {
            const EffectDesc& effect = info->effects[i];
            const std::string stem = editor_files::file_stem(effect);
            const fs::path filter_dir = shotcut_dir / stem;
            fs::create_directories(filter_dir);
            written = write_file(kdenlive_dir / (stem + ".xml"), editor_files::kdenlive_effect_xml(effect)) &&
                      write_file(filter_dir / "meta.qml", editor_files::shotcut_meta_qml(effect)) &&
                      write_file(filter_dir / "ui.qml", editor_files::shotcut_ui_qml(effect)) && written;
        }
        return written ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brimbox_editor_files: %s\n", e.what());
        return 1;
    }
}
