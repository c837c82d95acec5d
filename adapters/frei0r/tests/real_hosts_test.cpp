// The plug-ins inside the real hosts: ffmpeg's frei0r filter and MLT's melt,
// as Debian ships them, find the built plug-ins through FREI0R_PATH and must
// give, frame for frame, what the library gives for the same frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "melt_run.h"
#include "pack_reference.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t width = 64, height = 48;
constexpr int fps = 8; // frame times i / 8 are exact in binary, whatever way a host computes them
constexpr size_t frame_bytes = size_t(width) * height * 4;

struct ScratchDir {
    fs::path path;
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "brimbox_frei0r_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() { fs::remove_all(path); }
};

void write_frames(const fs::path& file, const std::vector<std::vector<uint8_t>>& frames)
{
    std::ofstream out(file, std::ios::binary);
    for (const auto& f : frames) out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

std::vector<std::vector<uint8_t>> read_frames(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + frame_bytes));
    return frames;
}

// A clip whose frames all differ: the test picture moving right.
std::vector<std::vector<uint8_t>> clip(int frame_count)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < frame_count; ++i) frames.push_back(straight_picture(width, height, 3 * i));
    return frames;
}

// Runs a host command with the build's plug-ins on FREI0R_PATH (and, in the
// sanitizer build, the sanitizer runtime preloaded).
void run_host(const std::string& command)
{
    const std::string line = BRIMBOX_HOST_ENVIRONMENT " FREI0R_PATH='" BRIMBOX_FREI0R_DIR "' " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

std::string raw_input(const fs::path& file)
{
    return "-f rawvideo -pix_fmt rgba -s " + std::to_string(width) + "x" + std::to_string(height) + " -r " +
           std::to_string(fps) + " -i '" + file.string() + "'";
}

// What the library makes of the clip, frame i rendered at time i / 8 × time_unit
// with frame number i, as one plug-in instance sees a clip from its start.
std::vector<std::vector<uint8_t>> expected_frames(const std::string& effect_id,
                                                  const std::vector<std::vector<uint8_t>>& frames,
                                                  const std::vector<double>& settings, double time_unit)
{
    const EffectDesc* effect = pack_effect(effect_id);
    const std::vector<double> values =
        settings.empty() ? testing_support::defaults_of(*effect) : values_of_settings(*effect, settings);
    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < frames.size(); ++i)
        expected.push_back(
            render_reference(*effect, frames[i], width, height, values, double(i) / fps * time_unit, double(i)));
    return expected;
}

struct FfmpegCase {
    const char* what;
    const char* effect;
    std::string filters;
    std::vector<double> settings; // empty: the plug-in's defaults
    double time_unit;              // what one second arrives as
};

// ffmpeg hands frei0r plug-ins the time in milliseconds, not the seconds the
// frei0r header asks for; a time-dependent effect then needs the time base
// rescaled around the filter (the README shows how).
const std::string seconds_fix_before = "settb=1/1000000000,setpts=PTS/1000,";
const std::string seconds_fix_after = ",setpts=PTS*1000";

TEST(RealHosts, FfmpegFrei0rFilterRendersLikeTheLibrary)
{
    const FfmpegCase cases[] = {
        {"halation with settings", "halation", "frei0r=filter_name=brimbox_halation:filter_params=0.8|0.3|0.4",
         {0.8, 0.3, 0.4}, 1000.0},
        {"halation at its defaults", "halation", "frei0r=brimbox_halation", {}, 1000.0},
        {"light sweep, time as ffmpeg passes it", "light_sweep", "frei0r=brimbox_light_sweep:0.9|0.5|0.25|0.1|0|0.5",
         {0.9, 0.5, 0.25, 0.1, 0, 0.5}, 1000.0},
        {"light sweep, time rescaled to seconds", "light_sweep",
         seconds_fix_before + "frei0r=brimbox_light_sweep:0.9|0.5|0.25|0.1|0|0.5" + seconds_fix_after,
         {0.9, 0.5, 0.25, 0.1, 0, 0.5}, 1.0},
    };
    ScratchDir dir;
    const auto frames = clip(4);
    write_frames(dir.path / "in.rgba", frames);
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir.path / "out.rgba";
        run_host("ffmpeg -nostdin -v error -y " + raw_input(dir.path / "in.rgba") + " -vf '" + c.filters +
                 "' -fps_mode passthrough -f rawvideo -pix_fmt rgba '" + out.string() + "'");
        const auto got = read_frames(out);
        const auto expected = expected_frames(c.effect, frames, c.settings, c.time_unit);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "frame " << i;
    }
}

// melt reads the clip (stored losslessly as RGBA), applies the filter with its
// parameters set by name, and writes RGBA frames; MLT passes the time in
// seconds.
TEST(RealHosts, MeltRendersTileRepeatLikeTheLibrary)
{
    ScratchDir dir;
    // melt takes one frame fewer from this container than it holds, so the
    // clip is longer than the four frames rendered.
    const auto frames = clip(6);
    write_frames(dir.path / "in.rgba", frames);
    run_host("ffmpeg -nostdin -v error -y " + raw_input(dir.path / "in.rgba") + " -c:v rawvideo -pix_fmt rgba '" +
             (dir.path / "in.nut").string() + "'");
    std::ofstream(dir.path / "profile") << "description=test clip\nframe_rate_num=" << fps
                                        << "\nframe_rate_den=1\nwidth=" << width << "\nheight=" << height
                                        << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                           "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=709\n";
    const fs::path out = dir.path / "out.rgba";
    ASSERT_TRUE(testing_support::melt_writes(
        BRIMBOX_HOST_ENVIRONMENT " FREI0R_PATH='" BRIMBOX_FREI0R_DIR "'",
        "-quiet -profile '" + (dir.path / "profile").string() + "' '" + (dir.path / "in.nut").string() +
            "' out=3 -filter frei0r.brimbox_tile_repeat across=0.3 down=0.6 mirrored=0 gap=0.25 -consumer 'avformat:" +
            out.string() + "' f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 real_time=0",
        out, 4 * frame_bytes));

    const auto got = read_frames(out);
    const auto expected =
        expected_frames("tile_repeat", {frames.begin(), frames.begin() + 4}, {0.3, 0.6, 0, 0.25}, 1.0);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "frame " << i;
}

} // namespace
