// Video files through brimbox, read back with FFmpeg's libraries on their own:
// frames, times and sound as they were, and each frame what the library
// renders from that frame at its time. Also keyframes, the rough edges that
// now work, and the shell completion.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <map>

#include "demo_picture.h"
#include "png_file.h"
#include "tool_test_support.h"

namespace {

// Runs the built tool on small generated clips and pictures, then checks what it wrote against
// values obtained without it. Video goes through read_media, which fills a Media with decoded
// frames, times and sound packets; expected pictures come from render_straight, which calls the
// pack's render function directly. The later tests compare JSON, read by parse_json, with the
// pack's own tables, and the bash completion with fixed lists. Each test works in the fixture's
// fresh directory, so file names can repeat between tests.
struct Media {
    struct Packet {
        // In microseconds whatever the stream's own time base, so packets from different
        // containers can be compared.
        int64_t pts;
        std::string data;
    };
    std::vector<Packet> audio;
    std::vector<double> times;                      // each video frame's, in seconds, as stored
    std::vector<std::vector<uint8_t>> frames;       // decoded to straight B, G, R, A
    std::string video_codec, pixel_format;
    double duration = 0;                            // the container's, in seconds
    AVRational frame_rate{0, 1}, sample_aspect{0, 1};
};

// Reads every packet and decodes every video frame, independently of brimbox.
Media read_media(const std::string& path)
{
    Media m;
    AVFormatContext* file = nullptr;
    // A file that cannot be opened gives an empty Media, which the callers notice by its frame
    // count.
    if (avformat_open_input(&file, path.c_str(), nullptr, nullptr) < 0) return m;
    avformat_find_stream_info(file, nullptr);
    const int video = av_find_best_stream(file, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* stream = file->streams[video];
    // The container's duration counts in units of 1 / AV_TIME_BASE; the double keeps the fraction
    // that integer division would drop.
    m.duration = file->duration / double(AV_TIME_BASE);
    m.frame_rate = stream->avg_frame_rate;
    m.sample_aspect = stream->sample_aspect_ratio;
    m.video_codec = avcodec_get_name(stream->codecpar->codec_id);
    m.pixel_format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    // Tells the decoder the unit of the packet timestamps it is given.
    decoder->pkt_timebase = stream->time_base;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes frames until the decoder has none ready. One packet may yield no frame or several,
    // since a codec can hold frames back to put them in display order.
    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            m.times.push_back(frame->best_effort_timestamp * av_q2d(stream->time_base));
            // Source and target have the same size, so this only changes the pixel format and the
            // point filter has nothing to scale.
            SwsContext* s = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                           nullptr, nullptr);
            std::vector<uint8_t> bgra(size_t(frame->width) * frame->height * 4);
            uint8_t* planes[4] = {bgra.data()};
            // Rows are packed without padding, so two decoded frames can be compared as plain
            // vectors.
            int strides[4] = {4 * frame->width};
            sws_scale(s, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(s);
            m.frames.push_back(std::move(bgra));
        }
    };
    while (av_read_frame(file, packet) >= 0) {
        const AVStream* s = file->streams[packet->stream_index];
        if (packet->stream_index == video) {
            avcodec_send_packet(decoder, packet);
            // Emptying the decoder after each packet keeps it ready to accept the next one.
            receive();
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Copied with its explicit size, because sound data may contain zero bytes and the
            // packet's buffer is released below.
            m.audio.push_back({av_rescale_q(packet->pts, s->time_base, AVRational{1, 1000000}),
                               std::string(reinterpret_cast<const char*>(packet->data), size_t(packet->size))});
        }
        av_packet_unref(packet);
    }
    // A null packet marks the end of the stream and makes the decoder hand over the frames it
    // still holds; without it the last ones could be missing.
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&file);
    return m;
}

// Values in the order of the effect's parameter table, which is the order its render function
// takes them in, so a caller can replace one by index.
std::vector<double> defaults_of(const EffectDesc& effect)
{
    std::vector<double> values;
    for (int32_t i = 0; i < effect.param_count; ++i) values.push_back(effect.params[i].default_value);
    return values;
}

// Renders one straight B, G, R, A frame through the library directly.
std::vector<uint8_t> render_straight(const EffectDesc& effect, const std::vector<uint8_t>& bgra, int32_t width,
                                     int32_t height, const std::vector<double>& values, const RenderContext& ctx)
{
    Frame frame(width, height);
    frame.bgra = bgra;
    // The pack renders premultiplied pixels while the files hold straight ones. Both conversions
    // round to bytes, so they belong in the expected result, which is compared exactly.
    premultiply_pixels(frame.bgra.data(), frame.pixel_count());
    frame = render_directly(effect, frame, values, ctx);
    unpremultiply_pixels(frame.bgra.data(), frame.pixel_count());
    return frame.bgra;
}

TEST_F(Brimbox, VideoWithSoundKeepsItsFramesTimesAspectAndSoundPackets)
{
    // One second at 10 frames per second gives ten frames. The 4:3 pixel aspect is deliberately
    // not square, so that losing it would show.
    make_clip(path("in.mp4"), "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1,setsar=4/3 "
                              "-f lavfi -i sine=frequency=300:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac");
    const Result r = run({"render", "halation", path("in.mp4"), path("out.mp4")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"in.mp4", "out.mp4"})); // no temporary left

    const Media in = read_media(path("in.mp4")), out = read_media(path("out.mp4"));
    // Fixes the count on the input side, so that two unreadable files cannot pass as equal and
    // frame 5 exists below.
    ASSERT_EQ(in.frames.size(), 10u);
    EXPECT_EQ(out.frames.size(), in.frames.size());
    EXPECT_EQ(out.times, in.times);
    EXPECT_NEAR(out.duration, in.duration, 0.1); // within one frame
    // Compares the rates as fractions by value, so 10/1 and 20/2 count as equal.
    EXPECT_EQ(av_cmp_q(out.frame_rate, in.frame_rate), 0);
    EXPECT_EQ(av_cmp_q(out.sample_aspect, AVRational{4, 3}), 0);
    EXPECT_EQ(out.video_codec, "h264"); // the default for .mp4
    EXPECT_EQ(out.pixel_format, "yuv420p");
    // The sound, packet for packet and byte for byte.
    ASSERT_GT(in.audio.size(), 10u);
    // Must stop the test on a mismatch, as the loop indexes both lists by the input's count.
    ASSERT_EQ(out.audio.size(), in.audio.size());
    for (size_t i = 0; i < in.audio.size(); ++i) {
        EXPECT_EQ(out.audio[i].data, in.audio[i].data) << "audio packet " << i;
        EXPECT_EQ(out.audio[i].pts, in.audio[i].pts) << "audio packet " << i;
    }
    // And the picture has the effect: halation brightens around the bright parts.
    EXPECT_NE(out.frames[5], in.frames[5]);
}

TEST_F(Brimbox, LosslessVideoFramesEqualRenderingEachDecodedFrameAtItsTime)
{
    // Straight alpha that runs across the picture, sound beside it, and a spotlight keyframed across.
    make_clip(path("in.mkv"), "-f lavfi -i \"testsrc2=size=40x30:rate=8:duration=1,format=rgba,"
                              "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*X/W'\" "
                              "-f lavfi -i sine=duration=1 -c:v ffv1 -c:a pcm_s16le");
    const Media in = read_media(path("in.mkv"));
    // Eight frames, 1/8 s apart; the expected values below rely on that spacing.
    ASSERT_EQ(in.frames.size(), 8u);
    const EffectDesc& spotlight = *real_effect("spotlight");
    // The keyframed value is replaced by index further down, so x has to be the first parameter.
    ASSERT_STREQ(spotlight.params[0].id, "x");

    // The range 2:5 includes both ends: four frames, starting at source frame 2.
    const struct {
        const char* codec;
        std::vector<std::string> range;
        size_t first, count;
    } cases[] = {{"ffv1", {}, 0, 8}, {"png", {}, 0, 8}, {"ffv1", {"--frames", "2:5"}, 2, 4}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", "spotlight", path("in.mkv"), path("out.mkv"), "--codec", c.codec,
                                         "--set", "x=0:10,1:90"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << c.codec << ": " << r.err;
        const Media out = read_media(path("out.mkv"));
        ASSERT_EQ(out.frames.size(), c.count) << c.codec;
        for (size_t k = 0; k < c.count; ++k) {
            const size_t n = c.first + k;
            // Measured from the start of the source, not of the range. With 2:5 the first output
            // frame is source frame 2 at 0.25 s, where x is 10 + 80 * 0.25 = 30.
            const double time = in.times[n] - in.times[0];
            std::vector<double> values = defaults_of(spotlight);
            values[0] = 10 + 80 * time; // exact: the frames lie 1/8 s apart
            const auto expected = render_straight(spotlight, in.frames[n], 40, 30, values,
                                                  RenderContext{1, time, static_cast<double>(n)});
            // Exact equality is possible because both codecs are lossless and keep alpha.
            EXPECT_EQ(out.frames[k], expected) << c.codec << " frame " << n;
            // A range starts where the video started, and its times keep their spacing.
            EXPECT_DOUBLE_EQ(out.times[k], in.times[k]) << c.codec << " frame " << n;
        }
        ASSERT_FALSE(out.audio.empty());
        // 50000 microseconds is 0.05 s, less than half of one frame's 0.125 s.
        EXPECT_LT(std::abs(out.audio.front().pts), 50000) << "sound starts with the picture";
        // The tolerance is just over one frame; the range of four frames should last about 0.5 s.
        EXPECT_NEAR(out.duration, c.count / 8.0, 0.13) << c.codec;
    }
}

TEST_F(Brimbox, KeyframedSequencesAndStreamsGiveEachFrameTheValueAtItsTime)
{
    // A single still picture is the input for all six frames, so differences between them come
    // only from the keyed values, the time and the frame number.
    write_png(path("in.png"), demo_picture(48, 32));
    // x runs from 10 to 90 over the first second; radius holds 20 until 0.5 s, then rises to 40 at 1 s.
    const Result sequence = run({"render", "spotlight", path("in.png"), path("k_%d.png"), "--frames", "0:5", "--fps",
                                 "4", "--set", "x=0:10,1:90", "--set", "radius=0.5:20,1:40"});
    ASSERT_EQ(sequence.code, 0) << sequence.err;
    EXPECT_EQ(sequence.err, ""); // it changes over time, so no note that every frame is the same
    // Frame n lies at n / 4 s. Frame 3, at 0.75 s, is halfway between the radius keys and gives
    // 30; frame 5, at 1.25 s, is past the last key and holds the values 90 and 40.
    const double x[] = {10, 30, 50, 70, 90, 90}, radius[] = {20, 20, 20, 30, 40, 40};
    for (int n = 0; n <= 5; ++n) {
        // The same frame rendered alone, with plain numbers in place of keys but the same time and
        // frame number. The quarter seconds survive the six decimals of std::to_string exactly.
        const Result still = run({"render", "spotlight", path("in.png"), path("still.png"), "--time",
                                  std::to_string(n / 4.0), "--frame", std::to_string(n), "--set",
                                  "x=" + std::to_string(x[n]), "--set", "radius=" + std::to_string(radius[n])});
        ASSERT_EQ(still.code, 0) << still.err;
        // Compares whole files, so the encoding has to agree as well as the pixels.
        EXPECT_EQ(slurp(path("k_" + std::to_string(n) + ".png")), slurp(path("still.png"))) << "frame " << n;
    }

    // A stream gives frame n the values at n / fps.
    const std::string frame(4 * 2 * 4, '\x7f');
    // Four frames of 4x2 pixels at 4 bytes each, 32 bytes a frame, go in on standard input. The
    // probe pack logs what each render received.
    const Result stream = run({"--plugin", PROBE_PACK, "stream", "probe", "--size", "4x2", "--fps", "2", "--set",
                               "shift=0:-4,1:4"},
                              frame + frame + frame + frame, log());
    ASSERT_EQ(stream.code, 0) << stream.err;
    // At 2 frames per second the shift is -4 + 8 * time: -4, 0, then 4, held at 1.5 s past the
    // last key. Level has no key and stays at its default of 10. One line per render also proves
    // that each frame was rendered once and in order.
    EXPECT_EQ(slurp(log()), "probe count=2 values=10,-4 scale=1 time=0 frame=0 size=4x2 stride=16\n"
                            "probe count=2 values=10,0 scale=1 time=0.5 frame=1 size=4x2 stride=16\n"
                            "probe count=2 values=10,4 scale=1 time=1 frame=2 size=4x2 stride=16\n"
                            "probe count=2 values=10,4 scale=1 time=1.5 frame=3 size=4x2 stride=16\n");
}

TEST_F(Brimbox, NamesNumbersProgressAndFrei0rSettingsAsAUserExpects)
{
    write_png(path("in.png"), demo_picture(32, 20));
    const std::string in = path("in.png");
    // Parameters are named as loosely as effects: any case, or by label.
    ASSERT_EQ(run({"render", "halation", in, path("a.png"), "--set", "amount=80", "--set", "radius=10"}).code, 0);
    // The effect and both parameters are spelled differently from the run above, yet the output
    // files must be identical.
    ASSERT_EQ(run({"render", "Halation", in, path("b.png"), "--set", "AMOUNT=80", "--set", "Radius=10"}).code, 0);
    EXPECT_EQ(slurp(path("a.png")), slurp(path("b.png")));

    // On a terminal a single render ends with what it wrote and how long it took.
    const Result shown = run({"render", "halation", in, path("c.png")}, "", "", true);
    ASSERT_EQ(shown.code, 0) << shown.err;
    // Searched for rather than compared whole, since the elapsed time that follows varies from run
    // to run.
    EXPECT_NE(shown.err.find("halation: wrote " + path("c.png") + " (32x20) in "), std::string::npos) << shown.err;
    make_clip(path("in.mkv"), "-f lavfi -i testsrc2=size=32x24:rate=4:duration=1 -c:v ffv1");
    const Result video = run({"render", "halation", path("in.mkv"), path("out.mkv")}, "", "", true);
    ASSERT_EQ(video.code, 0) << video.err;
    EXPECT_NE(video.err.find("4/4 frames"), std::string::npos) << video.err;
    EXPECT_NE(video.err.find("halation: wrote " + path("out.mkv") + " (4 frames) in "), std::string::npos);

    // Settings in real units, as the frei0r plug-ins take them (0 to 1 over each range).
    const struct {
        // The ffmpeg form is positional, so parameters before the last one named are filled in
        // with their defaults: setting only Y on spotlight still writes 0.5 for x. The melt form
        // names its parameters and lists just those that were set. A switch is n in the first form
        // and 0 in the second.
        std::vector<std::string> args;
        std::string out;
    } frei0r[] = {
        {{"halation", "--frei0r", "amount=80", "radius=40"},
         "ffmpeg: -vf \"frei0r=brimbox_halation:0.8|0.3220339\"\n"
         "melt:   -filter frei0r.brimbox_halation amount=0.8 radius=0.3220339\n"},
        {{"tile_repeat", "--frei0r", "mirrored=0"},
         "ffmpeg: -vf \"frei0r=brimbox_tile_repeat:0.181818|0.181818|n\"\n"
         "melt:   -filter frei0r.brimbox_tile_repeat mirrored=0\n"},
        {{"spotlight", "--frei0r", "Y=20"},
         "ffmpeg: -vf \"frei0r=brimbox_spotlight:0.5|0.2\"\nmelt:   -filter frei0r.brimbox_spotlight y=0.2\n"},
    };
    for (const auto& f : frei0r) {
        std::vector<std::string> args = {"info"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, f.out);
    }
}

// A small reader for the JSON that list --json writes, enough to check every field.
struct Json {
    // The kind of value is not recorded: the string "true" and the literal true both end up here
    // as the same text.
    std::string text; // a string's value, or a number's or literal's spelling
    std::map<std::string, Json> object;
    std::vector<Json> array;
};

// Reads one value starting at i and leaves i just after it, calling itself for the members of
// objects and arrays. It expects well-formed input and does not report errors.
Json parse_json(const std::string& s, size_t& i)
{
    auto skip = [&] {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    };
    // Starts on the opening quote and ends past the closing one. A backslash is dropped and the
    // character after it taken as it is, so an escaped quote does not end the string.
    auto string = [&] {
        std::string out;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] == '\\') ++i;
            out += s[i];
        }
        ++i;
        return out;
    };
    skip();
    Json v;
    if (s[i] == '{') {
        // Each round begins on a key's opening quote or on the closing brace, which is why space
        // is skipped after the opening brace, after a value and after a comma. An empty object
        // never enters the body.
        for (++i, skip(); s[i] != '}'; skip()) {
            const std::string key = string();
            skip();
            ++i; // :
            v.object[key] = parse_json(s, i);
            skip();
            if (s[i] == ',') ++i, skip();
        }
        ++i;
    } else if (s[i] == '[') {
        // The recursive call skips space before an element itself, so nothing more is needed after
        // the comma.
        for (++i, skip(); s[i] != ']'; skip()) {
            v.array.push_back(parse_json(s, i));
            skip();
            if (s[i] == ',') ++i;
        }
        ++i;
    } else if (s[i] == '"') {
        v.text = string();
    } else {
        while (i < s.size() && std::string(",]} \n").find(s[i]) == std::string::npos) v.text += s[i++];
    }
    return v;
}

TEST_F(Brimbox, JsonListsEveryFieldOfThePackAndEachControlsKind)
{
    const Result r = run({"list", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t at = 0;
    const Json list = parse_json(r.out, at);
    const PluginInfo& info = *real_pack();
    EXPECT_EQ(list.object.at("pack_id").text, info.pack_id);
    EXPECT_EQ(list.object.at("pack_name").text, info.pack_name);
    EXPECT_EQ(list.object.at("pack_version").text, info.pack_version);
    EXPECT_EQ(list.object.at("vendor").text, info.vendor);
    EXPECT_EQ(list.object.at("description").text, info.description);
    EXPECT_EQ(list.object.at("interface_version").text, std::to_string(info.interface_version));
    const auto& effects = list.object.at("effects").array;
    // Stops the test if the counts differ, because the loop below indexes the parsed list by the
    // pack's count.
    ASSERT_EQ(effects.size(), static_cast<size_t>(info.effect_count));
    // A sample with several parameters for each of two kinds and two switches, keyed by effect and
    // parameter id. Parameters not listed here have their other fields checked but not their kind.
    const std::map<std::string, std::string> kinds = {{"split_toning.balance", "number"},
                                                      {"halation.amount", "number"},
                                                      {"star_filter.points", "whole number"},
                                                      {"retro_dither.palette", "whole number"},
                                                      {"tile_repeat.across", "whole number"},
                                                      {"pixel_sort.vertical", "switch"},
                                                      {"tile_repeat.mirrored", "switch"}};
    // Counts the entries met in the pack, so that one whose effect or parameter no longer exists
    // fails at the end instead of being passed over.
    size_t kinds_seen = 0;
    for (int32_t k = 0; k < info.effect_count; ++k) {
        const EffectDesc& e = info.effects[k];
        const Json& j = effects[k];
        EXPECT_EQ(j.object.at("id").text, e.id);
        EXPECT_EQ(j.object.at("name").text, e.name);
        EXPECT_EQ(j.object.at("category").text, e.category);
        EXPECT_EQ(j.object.at("description").text, e.description);
        EXPECT_EQ(j.object.at("time_dependent").text, e.time_dependent ? "true" : "false");
        const auto& params = j.object.at("params").array;
        ASSERT_EQ(params.size(), static_cast<size_t>(e.param_count)) << e.id;
        for (int32_t i = 0; i < e.param_count; ++i) {
            const ParamDesc& p = e.params[i];
            const auto& q = params[i].object;
            EXPECT_EQ(q.at("id").text, p.id);
            EXPECT_EQ(q.at("label").text, p.label);
            // Compared without tolerance: the printed number must read back as the very same
            // double.
            EXPECT_EQ(std::stod(q.at("min").text), p.min);
            EXPECT_EQ(std::stod(q.at("max").text), p.max);
            EXPECT_EQ(std::stod(q.at("default").text), p.default_value);
            EXPECT_EQ(std::stod(q.at("step").text), p.step);
            EXPECT_EQ(q.at("unit").text, p.unit);
            if (const auto kind = kinds.find(std::string(e.id) + "." + p.id); kind != kinds.end()) {
                EXPECT_EQ(q.at("kind").text, kind->second) << e.id << "." << p.id;
                ++kinds_seen;
            }
        }
        // info --json gives the same record on its own.
        const Result one = run({"info", "--json", e.id});
        size_t from = 0;
        // Only the number of parameters is compared here, not their fields.
        EXPECT_EQ(parse_json(one.out, from).object.at("params").array.size(), params.size()) << e.id;
    }
    EXPECT_EQ(kinds_seen, kinds.size());
}

// What bash offers on TAB, through the installed completion script.
std::vector<std::string> completions(const std::vector<std::string>& words)
{
    // The tool's name is word 0, so the index of the word being typed equals the number of words
    // given: 2 for "render", "h". The quotes keep an empty last word as a word of its own, which
    // stands for TAB after a space.
    std::string command = "source '" BRIMBOX_COMPLETION "'; COMP_WORDS=('" BRIMBOX_TOOL "'";
    for (const auto& w : words) command += " '" + w + "'";
    command += "); COMP_CWORD=" + std::to_string(words.size()) + "; _brimbox; printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The process id keeps test processes running at the same time from overwriting each other's
    // script and output.
    const std::string script = (fs::temp_directory_path() / ("brimbox_completion_" + std::to_string(getpid()))).string();
    std::ofstream(script) << command;
    const std::string out_file = script + ".out";
    std::system(("bash '" + script + "' > '" + out_file + "'").c_str());
    std::vector<std::string> lines = lines_of(slurp(out_file));
    fs::remove(script);
    fs::remove(out_file);
    // With nothing to offer, printf still prints one empty line; dropping it makes that case an
    // empty list.
    lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
    // The order of the offers is not part of the check, so the expected lists have to be written
    // in sorted order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(Brimbox, BashCompletesCommandsEffectsOptionsAndTheEffectsParameters)
{
    using Words = std::vector<std::string>;
    const struct {
        Words words; // the last one is being typed
        Words offered;
    } cases[] = {
        {{""}, {"demo", "info", "list", "render", "stream"}},
        {{"re"}, {"render"}},
        {{"render", "h"}, {"halation", "heat_haze", "hologram"}},
        {{"info", "spot"}, {"spotlight"}},
        {{"render", "halation", "in.png", "out.png", "--set", ""}, {"amount=", "radius=", "threshold="}},
        {{"render", "tile_repeat", "--set", "a"}, {"across="}},
        {{"info", "halation", "--frei0r", "amount=80", "r"}, {"radius="}},
        {{"render", "halation", "--fr"}, {"--frame", "--frames"}},
        {{"list", "--"}, {"--help", "--ids", "--json", "--plugin"}},
        {{"render", "halation", "in"}, {}}, // a file name: left to the shell
    };
    for (const auto& c : cases) {
        std::string typed;
        // Joined only to label a failure; the words themselves are passed on separately.
        for (const auto& w : c.words) typed += w + " ";
        EXPECT_EQ(completions(c.words), c.offered) << typed;
    }
}

} // namespace
