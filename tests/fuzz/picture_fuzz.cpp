// Fuzz target: the command-line host's picture road, PNG bytes in, render,
// PNG out, with the host's own decoder and its size limits.
//
// The input is a PNG file. Which effect renders it is a hash of the file, so
// every picture of the corpus meets the effects in turn as it mutates. A file
// the host can read must give a premultiplied frame of the declared size that
// every effect renders, and the written file must read back byte for byte; a
// file it cannot read must be refused as an input error. Anything else thrown,
// and any crash, is a finding.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failure.h"
#include "pack.h"
#include "png_file.h"

namespace {

using brimbox_cli::Failure;
using brimbox_cli::Frame;

// The host takes pictures up to 32768 pixels a side, and a forged header of
// that size makes it decode gigabytes, which the fuzzer would report as running
// out of memory although the host does what it should. Pictures within the
// host's limits but above this many pixels are therefore skipped; headers
// beyond the limits still go to the decoder, which must refuse them.
constexpr uint64_t largest_decoded_pixels = 256 * 256;
// Renders under the sanitizers are slow; larger pictures are decoded and
// written but not rendered.
constexpr size_t largest_rendered_pixels = 64 * 64;
constexpr uint32_t host_side_limit = 32768;

uint32_t big_endian(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

bool too_big_to_decode(const uint8_t* data, size_t size)
{
    static const uint8_t ihdr[4] = {'I', 'H', 'D', 'R'};
    if (size < 24 || std::memcmp(data + 12, ihdr, 4) != 0) return false;
    const uint32_t w = big_endian(data + 16), h = big_endian(data + 20);
    return w <= host_side_limit && h <= host_side_limit && uint64_t{w} * h > largest_decoded_pixels;
}

[[noreturn]] void broken(const std::string& what)
{
    std::fprintf(stderr, "picture road broken: %s\n", what.c_str());
    std::abort();
}

// Where the written picture goes: a directory of this process, removed at exit.
const std::string& output_path()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/brimbox_picture_fuzz_XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) broken("cannot make a temporary directory");
        static std::string remove_at_exit;
        remove_at_exit = dir;
        std::atexit([] {
            unlink((remove_at_exit + "/out.png").c_str());
            rmdir(remove_at_exit.c_str());
        });
        return dir + "/out.png";
    }();
    return path;
}

uint32_t fnv1a(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (too_big_to_decode(data, size)) return 0;
    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr) std::abort();
    const EffectDesc& effect = info->effects[fnv1a(data, size) % static_cast<uint32_t>(info->effect_count)];

    Frame frame;
    try {
        frame = brimbox_cli::decode_png(std::vector<uint8_t>(data, data + size), "input");
    } catch (const Failure& failure) {
        if (failure.code != brimbox_cli::exit_input) broken(std::string("refused with ") + failure.what());
        return 0;
    }
    if (frame.width <= 0 || frame.height <= 0 || static_cast<uint32_t>(frame.width) > host_side_limit ||
        static_cast<uint32_t>(frame.height) > host_side_limit || frame.bgra.size() != 4 * frame.pixel_count())
        broken("decoded frame of a size the host does not take");
    for (size_t i = 0; i < frame.bgra.size(); i += 4)
        if (frame.bgra[i] > frame.bgra[i + 3] || frame.bgra[i + 1] > frame.bgra[i + 3] ||
            frame.bgra[i + 2] > frame.bgra[i + 3])
            broken("decoded frame not premultiplied");

    try {
        if (frame.pixel_count() <= largest_rendered_pixels) {
            std::vector<double> defaults;
            for (int32_t i = 0; i < effect.param_count; ++i) defaults.push_back(effect.params[i].default_value);
            brimbox_cli::render(effect, frame, defaults, RenderContext{1.0, 0.5, 3.0});
        }
        brimbox_cli::write_png(output_path(), frame);
        if (brimbox_cli::read_png(output_path()).bgra != frame.bgra) broken("written picture reads back otherwise");
    } catch (const Failure& failure) {
        broken(std::string(effect.id) + ": " + failure.what());
    }
    return 0;
}
