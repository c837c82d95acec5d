// What the brimbox tests share: running the built tool as a user would, PNG
// files read and written independently of the tool, and the real pack loaded
// to render frames directly for comparison.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failure.h"
#include "framewick_brimbox.h"
#include "pixels.h"

using namespace brimbox_cli;
namespace fs = std::filesystem;


struct Result {
    int code = -1;
    std::string out, err;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs brimbox with `args`, feeding `input` through a pipe on standard input;
// with `terminal` true its standard error is a pseudo-terminal; with
// `memory_limit` its address space is limited to that many bytes.
inline Result run(const std::vector<std::string>& args, const std::string& input = "",
           const std::string& probe_log = "", bool terminal = false, rlim_t memory_limit = 0)
{
    int terminal_side = -1, program_side = -1;
    if (terminal && openpty(&terminal_side, &program_side, nullptr, nullptr, nullptr) != 0) return {};
    const std::string out_path = fs::temp_directory_path() / ("brimbox_out_" + std::to_string(getpid()));
    const std::string err_path = out_path + ".err";
    int feed[2];
    if (pipe(feed) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(feed[0], STDIN_FILENO);
        close(feed[0]);
        close(feed[1]);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(terminal ? program_side : err, STDERR_FILENO);
        if (!probe_log.empty()) setenv("BRIMBOX_PROBE_LOG", probe_log.c_str(), 1);
        if (memory_limit > 0) {
            const rlimit limit{memory_limit, memory_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(BRIMBOX_TOOL)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(BRIMBOX_TOOL, argv.data());
        _exit(127);
    }
    close(feed[0]);
    if (terminal) close(program_side);
    // Written from another thread so that a large input cannot dead-lock against the child's output.
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t put = write(feed[1], input.data() + done, input.size() - done);
            if (put <= 0) break; // the child stopped reading
            done += static_cast<size_t>(put);
        }
        close(feed[1]);
    });
    int status = 0;
    waitpid(child, &status, 0);
    writer.join();
    Result result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    if (terminal) { // what the terminal showed; small enough to wait in its buffer
        char buffer[4096];
        for (ssize_t got; (got = read(terminal_side, buffer, sizeof buffer)) > 0;) result.err.append(buffer, got);
        close(terminal_side);
    }
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Decoded independently of brimbox's own reader: straight R, G, B, A at 8 bits.
inline Png decode(const std::string& path)
{
    const std::string bytes = slurp(path);
    Png png;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr header{};
    size_t size = 0;
    if (spng_get_ihdr(ctx, &header) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        png.rgba.resize(size);
        if (spng_decode_image(ctx, png.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0)
            png.width = header.width, png.height = header.height;
        else png.rgba.clear();
    }
    spng_ctx_free(ctx);
    return png;
}

// Any PNG layout, samples given as stored (16-bit ones big-endian in the file).
inline void encode(const std::string& path, uint32_t width, uint32_t height, uint8_t colour_type, uint8_t depth,
            const std::vector<uint8_t>& raw, const std::vector<uint8_t>& palette = {})
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{width, height, depth, colour_type, 0, 0, 0};
    spng_set_ihdr(ctx, &header);
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<uint32_t>(palette.size() / 4);
        spng_trns trns{};
        trns.n_type3_entries = plte.n_entries;
        for (uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i] = {palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], 0};
            trns.type3_alpha[i] = palette[4 * i + 3];
        }
        spng_set_plte(ctx, &plte);
        spng_set_trns(ctx, &trns);
    }
    ASSERT_EQ(spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE), 0);
    size_t length = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx, &length, &error);
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
    free(buffer);
    spng_ctx_free(ctx);
}

// The real pack, loaded as brimbox loads it, to render frames directly.
inline const PluginInfo* real_pack()
{
    static const PluginInfo* info = [] {
        void* module = dlopen(BRIMBOX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto entry = module ? reinterpret_cast<FramewickPluginInfoFn>(dlsym(module, "framewick_plugin_info")) : nullptr;
        return entry ? entry() : nullptr;
    }();
    return info;
}

inline const EffectDesc* real_effect(const std::string& id)
{
    for (int32_t i = 0; i < real_pack()->effect_count; ++i)
        if (id == real_pack()->effects[i].id) return &real_pack()->effects[i];
    return nullptr;
}

inline Frame render_directly(const EffectDesc& effect, Frame frame, const std::vector<double>& values,
                      const RenderContext& ctx)
{
    HostFrame host = frame.host();
    EXPECT_EQ(effect.render(&host, values.data(), static_cast<int32_t>(values.size()), &ctx), 0) << effect.id;
    return frame;
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Makes a small clip with ffmpeg, e.g. make_clip(path, "-f lavfi -i testsrc2=size=32x24:rate=4:duration=1").
inline void make_clip(const std::string& path, const std::string& arguments)
{
    const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class Brimbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        std::string pattern = (fs::temp_directory_path() / "brimbox_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_NE(real_pack(), nullptr) << "cannot load " << BRIMBOX_LIBRARY;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (fs::path(dir) / name).string(); }
    std::string log() const { return path("probe.log"); }
    // Files in the directory, to see that nothing partial was left behind.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};
