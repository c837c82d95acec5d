// A project as Kdenlive and Shotcut save it (MLT XML), with Brimbox filters
// whose parameters carry keyframes, rendered by Debian's melt through the
// built frei0r plug-ins. Every frame must equal the library's own render at
// the values MLT interpolates for that frame.
//
// The clip goes in and out as raw RGBA, the frei0r plug-ins' own layout, so no
// colour conversion stands between MLT and the library and the comparison is
// byte for byte.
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
constexpr int fps = 8;
constexpr int frame_count = 5; // frames 0 to 4, keyframes at 0 and 4
constexpr size_t frame_bytes = size_t(width) * height * 4;

struct ScratchDir {
    fs::path path;
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "brimbox_melt_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() { fs::remove_all(path); }
};

void run(const std::string& command)
{
    const std::string line = "FREI0R_PATH='" BRIMBOX_FREI0R_DIR "' " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Retro Dither with a list choice as Kdenlive stores it and a keyframed dot
// size, then Halation with two keyframed parameters, one in Kdenlive's frame
// syntax and one in Shotcut's clock syntax (frame 4 is 0.5 s at 8 fps); the
// glow comes last so that no quantising hides its changes. Settings go
// linearly from 0 to 1 or 0.25 to 0.75, so MLT's interpolated settings are
// exact in binary whatever the order of its arithmetic.
const char* const project = R"(<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" producer="main_bin">
  <profile description="test clip" width="64" height="48" progressive="1" sample_aspect_num="1" sample_aspect_den="1"
           display_aspect_num="4" display_aspect_den="3" frame_rate_num="8" frame_rate_den="1" colorspace="709"/>
  <producer id="clip" in="0" out="5">
    <property name="resource">in.nut</property>
    <property name="mlt_service">avformat</property>
  </producer>
  <playlist id="track">
    <entry producer="clip" in="0" out="4">
      <filter id="filter0">
        <property name="mlt_service">frei0r.brimbox_retro_dither</property>
        <property name="shotcut:filter">brimbox_retro_dither</property>
        <property name="palette">0.5</property>
        <property name="dot">0=0;4=1</property>
        <property name="spread">0.6</property>
      </filter>
      <filter id="filter1">
        <property name="mlt_service">frei0r.brimbox_halation</property>
        <property name="kdenlive_id">frei0r.brimbox_halation</property>
        <property name="amount">0=0.25;4=0.75</property>
        <property name="radius">00:00:00.000=0.25;00:00:00.500=0.75</property>
        <property name="threshold">0.5</property>
      </filter>
    </entry>
  </playlist>
  <tractor id="tractor" in="0" out="4">
    <track producer="track"/>
  </tractor>
</mlt>
)";

std::vector<uint8_t> library_frame(const std::vector<uint8_t>& in, int frame)
{
    const double t = frame / 4.0;
    const double rising = 0.25 + 0.5 * t; // 0.25 → 0.75
    const EffectDesc& halation = *pack_effect("halation");
    const EffectDesc& dither = *pack_effect("retro_dither");
    const std::vector<uint8_t> dithered = render_reference(
        dither, in, width, height, values_of_settings(dither, {0.5, t, 0.6}), frame / double(fps), frame);
    return render_reference(halation, dithered, width, height, values_of_settings(halation, {rising, rising, 0.5}),
                            frame / double(fps), frame);
}

TEST(MeltProject, KeyframedFiltersRenderLikeTheLibraryAtTheInterpolatedValues)
{
    ScratchDir dir;
    // melt takes one frame fewer from this container than it holds.
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i <= frame_count; ++i) frames.push_back(straight_picture(width, height, 3 * i));
    {
        std::ofstream raw(dir.path / "in.rgba", std::ios::binary);
        for (const auto& f : frames) raw.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s 64x48 -r 8 -i '" + (dir.path / "in.rgba").string() +
        "' -c:v rawvideo -pix_fmt rgba '" + (dir.path / "in.nut").string() + "'");
    std::ofstream(dir.path / "project.mlt") << project;

    const fs::path out = dir.path / "out.rgba";
    // MLT finds the clip beside the project, as editors save it.
    ASSERT_TRUE(testing_support::melt_writes("FREI0R_PATH='" BRIMBOX_FREI0R_DIR "'",
                                             "-quiet '" + (dir.path / "project.mlt").string() +
                                                 "' -consumer 'avformat:" + out.string() +
                                                 "' f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 real_time=0",
                                             out, frame_count * frame_bytes));

    std::ifstream rendered(out, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(rendered), {}};
    ASSERT_EQ(bytes.size(), frame_count * frame_bytes);
    for (int i = 0; i < frame_count; ++i) {
        const std::vector<uint8_t> got(bytes.begin() + std::ptrdiff_t(i * frame_bytes),
                                       bytes.begin() + std::ptrdiff_t((i + 1) * frame_bytes));
        EXPECT_TRUE(got == library_frame(frames[size_t(i)], i)) << "frame " << i;
    }
    // The keyframes must show: the first and last frames differ from a render
    // at the other end's values.
    EXPECT_FALSE(library_frame(frames[0], 0) == library_frame(frames[0], 4));
}

} // namespace
