// End-to-end tests: each runs the built brimbox binary as a user would and
// checks its files, its output streams and its exit code.
#include <cmath>
#include <map>

#include "demo_picture.h"
#include "png_file.h"
#include "tool_test_support.h"

// Compares the printed tables with the catalogue structures read from the real pack, so a new
// effect is covered by the list check without touching the test. The info check covers a fixed
// handful of effects, among them ones with controls that are not plain numbers.
TEST_F(Brimbox, ListShowsTheCatalogueByCategoryAndInfoShowsEveryParameter)
{
    const Result list = run({"list"});
    ASSERT_EQ(list.code, 0) << list.err;
    const auto lines = lines_of(list.out);
    for (int32_t i = 0; i < real_pack()->effect_count; ++i) {
        const EffectDesc& e = real_pack()->effects[i];
        // The two leading spaces and the space after the id are part of the match, so an id that
        // is merely the beginning of another one does not find the wrong row.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind("  " + std::string(e.id) + " ", 0) == 0;
        });
        // This has to be an ASSERT, because the checks below dereference the iterator.
        ASSERT_NE(line, lines.end()) << e.id;
        EXPECT_NE(line->find(e.name), std::string::npos) << *line;
        EXPECT_NE(line->find(e.description), std::string::npos) << *line;
        // Both sides are booleans, so the test fails when the marker is missing from a
        // time-dependent effect and also when it appears on a still one.
        EXPECT_EQ(line->find(" time ") != std::string::npos, e.time_dependent == 1) << *line;
        // Under its category's heading.
        const auto heading = std::find_if(std::make_reverse_iterator(line), lines.rend(),
                                          [](const std::string& l) { return !l.empty() && l[0] != ' '; });
        // The reverse iterator made from line starts at the row just above it, so the search
        // climbs to the nearest line that is neither empty nor indented. Reaching rend means that
        // no heading stands above the effect.
        ASSERT_NE(heading, lines.rend());
        EXPECT_EQ(*heading, e.category) << e.id;
    }

    // The last column marks the controls that are not plain numbers.
    const std::map<std::string, std::string> kinds = {
        {"palette", "whole number"}, {"points", "whole number"}, {"vertical", "switch"}, {"reverse", "switch"}};
    for (const char* id : {"halation", "light_sweep", "retro_dither", "star_filter", "pixel_sort"}) {
        const Result info = run({"info", id});
        ASSERT_EQ(info.code, 0) << info.err;
        const EffectDesc& e = *real_effect(id);
        const auto rows = lines_of(info.out);
        for (int32_t i = 0; i < e.param_count; ++i) {
            const ParamDesc& p = e.params[i];
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& l) {
                return l.rfind("  " + std::string(p.id) + " ", 0) == 0;
            });
            ASSERT_NE(row, rows.end()) << p.id << "\n" << info.out;
            // The label is looked up with two spaces on both sides, which keeps it from matching
            // inside the id column or inside a longer label.
            const size_t label = row->find(std::string("  ") + p.label + "  ");
            ASSERT_NE(label, std::string::npos) << *row;
            // label is the position of the two spaces before the text, so adding those 2 and the
            // text's length lands just behind it. With the match at 10 and a label of 6
            // characters, reading starts at 18, and the extraction skips the padding up to the
            // first number.
            std::istringstream rest(row->substr(label + std::strlen(p.label) + 2));
            double min = 0, max = 0, fallback = 0, step = 0;
            rest >> min >> max >> fallback >> step;
            // Exact comparison of doubles is intended: the printed numbers must read back as the
            // very values in the table, so a column rounded for looks would fail here.
            EXPECT_EQ(min, p.min) << *row;
            EXPECT_EQ(max, p.max) << *row;
            EXPECT_EQ(fallback, p.default_value) << *row;
            EXPECT_EQ(step, p.step) << *row;
            std::string unit_and_kind;
            // Skipping the padding first leaves just the last column, which may contain spaces, as
            // "whole number" does. A row that ends after the numbers leaves the string empty,
            // which matches an empty unit.
            std::getline(rest >> std::ws, unit_and_kind);
            const auto kind = kinds.find(p.id);
            const std::string expected = kind == kinds.end() ? p.unit : kind->second;
            EXPECT_EQ(unit_and_kind, expected) << *row;
        }
    }
}

// Renders each case twice, once by the program from a PNG file and once in this process from the
// original frame, and requires equal pixels. That covers reading, option parsing, the render call
// and writing in one comparison.
TEST_F(Brimbox, RenderGivesTheBytesOfRenderingThroughTheLibraryDirectly)
{
    // A picture with transparent and half-transparent parts, as brimbox's own writer stores it.
    const Frame picture = demo_picture(96, 60);
    // The file holds straight alpha, so the program premultiplies it again before rendering. The
    // comparison depends on that round trip restoring the frame: at alpha 128 a premultiplied 50
    // is stored as 100 (99.6 rounded), and 100 × 128 / 255 = 50.2 goes back to 50.
    write_png(path("in.png"), picture);
    // changed and ctx state for the direct render what options state for the program, and the two
    // must be edited together. The numbers in changed are positions in the effect's parameter
    // table, so reordering that table breaks them. ctx holds scale, time and frame in that order.
    const struct {
        const char* effect;
        std::vector<std::pair<int, double>> changed; // parameter index, value
        std::vector<std::string> options;
        RenderContext ctx;
    } cases[] = {
        {"halation", {{0, 80}, {1, 10}}, {"--set", "amount=80", "--set", "radius=10"}, {1, 0, 0}},
        {"light_sweep", {}, {"--time", "1.25"}, {1, 1.25, 0}},
        {"tv_roll", {{2, 40}}, {"--set", "snow=40", "--time", "0.5", "--frame", "7"}, {1, 0.5, 7}},
        {"star_filter", {}, {"--scale", "0.5"}, {0.5, 0, 0}},
        {"tile_repeat", {}, {}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        const EffectDesc& effect = *real_effect(c.effect);
        std::vector<double> values;
        // Starts from the table's defaults, as the program must for parameters not named by --set;
        // the changed ones are then overwritten by index.
        for (int32_t i = 0; i < effect.param_count; ++i) values.push_back(effect.params[i].default_value);
        for (const auto& [index, value] : c.changed) values[index] = value;
        const Frame expected = render_directly(effect, picture, values, c.ctx);

        std::vector<std::string> args = {"render", c.effect, path("in.png"), path("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = run(args);
        // Stops at a failed run, since out.png is shared by the cases and could still hold the
        // picture of the one before.
        ASSERT_EQ(r.code, 0) << c.effect << ": " << r.err;
        const Png out = decode(path("out.png"));
        ASSERT_EQ(out.width, 96u);
        ASSERT_EQ(out.height, 60u);
        // The expected frame is premultiplied, so it is converted to straight alpha the same way
        // write_png does before the bytes are compared.
        EXPECT_EQ(out.rgba, rgba8_from_frame(expected)) << c.effect;
    }
}

TEST_F(Brimbox, EveryPngLayoutIsConvertedToPremultipliedWithOneCorrectRounding)
{
    // Through an effect that changes nothing, output = unpremultiply(premultiply(input)), each
    // step rounded once from the exact value. Opaque 8-bit pictures come back byte for byte.
    auto expected_pixel = [](double r, double g, double b, double a, double full) {
        // The output alpha is rounded on its own, but the colour below is multiplied by the
        // unrounded a. Using the rounded alpha there would add a second rounding error for 16-bit
        // input.
        const long alpha = std::lround(a / full * 255.0);
        std::vector<uint8_t> px;
        for (const double c : {r, g, b}) {
            // With 8-bit samples, colour 200 at alpha 128 premultiplies to 100 (100.4 rounded) and
            // comes back as 199 (199.2 rounded), so a loss of one step is expected and not an
            // error. Alpha 0 is handled apart because the way back divides by alpha.
            const long pre = std::lround(c / full * a / full * 255.0);
            px.push_back(static_cast<uint8_t>(alpha == 0 ? 0 : std::min(255L, std::lround(pre * 255.0 / alpha))));
        }
        px.push_back(static_cast<uint8_t>(alpha));
        return px;
    };
    // Six pixels in each layout; samples chosen to hit rounding edges.
    const std::vector<uint32_t> reds = {0, 1, 127, 128, 254, 255}, alphas = {255, 0, 1, 128, 200, 255};
    // colour_type is the code from the PNG header: 0 grey, 2 RGB, 4 grey with alpha, 6 RGBA.
    // channels counts the alpha sample too and has to agree with the type, because the raw rows
    // are built from it.
    const struct {
        const char* name;
        uint8_t colour_type, depth;
        int channels;
        bool has_alpha;
    } layouts[] = {
        {"grey8", 0, 8, 1, false},        {"grey16", 0, 16, 1, false}, {"grey_alpha8", 4, 8, 2, true},
        {"grey_alpha16", 4, 16, 2, true}, {"rgb8", 2, 8, 3, false},    {"rgb16", 2, 16, 3, false},
        {"rgba8", 6, 8, 4, true},         {"rgba16", 6, 16, 4, true},
    };
    for (const auto& layout : layouts) {
        const double full = layout.depth == 16 ? 65535 : 255;
        std::vector<uint8_t> raw;
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < reds.size(); ++i) {
            // 16-bit samples spread the 8-bit ones with low bits that matter (x × 257 + i × 40).
            auto sample = [&](uint32_t v) { return layout.depth == 16 ? v * 257 - (v ? i * 40 : 0) : v; };
            // For 16 bits, sample subtracts i × 40 from v × 257: 255 in the last pixel becomes
            // 65535 - 200 = 65335. Zero is left alone, since the unsigned subtraction would wrap,
            // and the smallest other value, 257, is still larger than the greatest offset, 200.
            const uint32_t red = sample(reds[i]), green = sample(255 - reds[i]), blue = sample(reds[i] / 2);
            // Layouts without an alpha channel must be read as fully opaque, so the expected pixel
            // is computed with full-scale alpha although no such sample is stored.
            const uint32_t alpha = layout.has_alpha ? sample(alphas[i]) : static_cast<uint32_t>(full);
            std::vector<uint32_t> samples;
            if (layout.channels <= 2) samples = {red};
            else samples = {red, green, blue};
            if (layout.has_alpha) samples.push_back(alpha);
            for (const uint32_t s : samples) {
                // PNG stores 16-bit samples with the high byte first; the push after this one adds
                // the low byte, which is the whole sample at 8 bits.
                if (layout.depth == 16) raw.push_back(static_cast<uint8_t>(s >> 8));
                raw.push_back(static_cast<uint8_t>(s));
            }
            // A grey sample must come out as three equal colour bytes, so red stands in for all
            // three.
            const auto px = layout.channels <= 2 ? expected_pixel(red, red, red, alpha, full)
                                                 : expected_pixel(red, green, blue, alpha, full);
            expected.insert(expected.end(), px.begin(), px.end());
        }
        encode(path("in.png"), 6, 1, layout.colour_type, layout.depth, raw);
        const Result r = run({"--plugin", PROBE_PACK, "render", "probe", path("in.png"), path("out.png")});
        ASSERT_EQ(r.code, 0) << layout.name << ": " << r.err;
        EXPECT_EQ(decode(path("out.png")).rgba, expected) << layout.name;
    }

    // A palette with transparency, and an opaque RGB picture of every byte value, which
    // must come back unchanged.
    encode(path("palette.png"), 3, 1, 3, 8, {0, 1, 2}, {255, 0, 0, 255, 10, 200, 30, 128, 9, 9, 9, 0});
    ASSERT_EQ(run({"--plugin", PROBE_PACK, "render", "probe", path("palette.png"), path("out.png")}).code, 0);
    std::vector<uint8_t> palette_expected = {255, 0, 0, 255};
    // The half-transparent entry is expected as 10, 199, 30, 128: green loses one step in the
    // round trip. The transparent entry loses its colour entirely and becomes four zeros.
    for (const auto& px : {expected_pixel(10, 200, 30, 128, 255), expected_pixel(9, 9, 9, 0, 255)})
        palette_expected.insert(palette_expected.end(), px.begin(), px.end());
    EXPECT_EQ(decode(path("out.png")).rgba, palette_expected);

    std::vector<uint8_t> every_byte, every_byte_rgba;
    for (int v = 0; v < 256; ++v) {
        // Each channel runs through all 256 values, in a different order. That holds for v × 7
        // too, because 7 is odd and the cast keeps the value modulo 256; v = 37 gives 259 and so
        // 3.
        const uint8_t rgb[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 7)};
        every_byte.insert(every_byte.end(), rgb, rgb + 3);
        every_byte_rgba.insert(every_byte_rgba.end(), rgb, rgb + 3);
        every_byte_rgba.push_back(255);
    }
    encode(path("opaque.png"), 256, 1, 2, 8, every_byte);
    ASSERT_EQ(run({"--plugin", PROBE_PACK, "render", "probe", path("opaque.png"), path("out.png")}).code, 0);
    EXPECT_EQ(decode(path("out.png")).rgba, every_byte_rgba);
}

// The probe effect logs the arguments of its render call, so comparing the log shows what reached
// the effect, independent of the picture it returned.
TEST_F(Brimbox, TheEffectGetsTableDefaultsSettingsAndTheContext)
{
    encode(path("in.png"), 5, 3, 2, 8, std::vector<uint8_t>(5 * 3 * 3, 90));
    const Result r = run({"--plugin", PROBE_PACK, "render", "probe", path("in.png"), path("out.png"), "--set",
                          "shift=-2.25", "--time", "1.5", "--frame", "9", "--scale", "0.75"},
                         "", log());
    ASSERT_EQ(r.code, 0) << r.err;
    // shift was set and level was not, so the values are the default 10 followed by -2.25, in
    // table order. The stride is 4 bytes for each of the 5 pixels, without padding.
    EXPECT_EQ(slurp(log()), "probe count=2 values=10,-2.25 scale=0.75 time=1.5 frame=9 size=5x3 stride=20\n");

    // A value outside the control's range is passed on, with a warning.
    fs::remove(log());
    const Result wide = run({"--plugin", PROBE_PACK, "render", "probe", path("in.png"), path("out.png"), "--set",
                             "level=250"},
                            "", log());
    ASSERT_EQ(wide.code, 0) << wide.err;
    EXPECT_NE(wide.err.find("warning: probe level=250 lies outside its range 0 to 100"), std::string::npos)
        << wide.err;
    // The out-of-range 250 arrives unclamped, shift is back at its default 0.5, and the context
    // holds the values used when no option is given. The whole file is compared, which is why the
    // first run's log was removed.
    EXPECT_EQ(slurp(log()), "probe count=2 values=250,0.5 scale=1 time=0 frame=0 size=5x3 stride=20\n");
}

// The range 3:5 includes both ends and the numbers are kept in the file names and in the context.
// Time is frame / fps, so at 4 fps frame 3 is rendered at 0.75 and not at 0.
TEST_F(Brimbox, SequenceWritesNumberedFramesAtFrameOverFps)
{
    encode(path("in.png"), 4, 2, 2, 8, std::vector<uint8_t>(4 * 2 * 3, 200));
    const Result r = run({"--plugin", PROBE_PACK, "render", "probe", path("in.png"), path("f_%04d.png"), "--frames",
                          "3:5", "--fps", "4"},
                         "", log());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, ""); // no progress bar when standard error is not a terminal
    // The full directory listing is compared, so a temporary file left beside the results would
    // fail the test as well.
    EXPECT_EQ(files(), (std::vector<std::string>{"f_0003.png", "f_0004.png", "f_0005.png", "in.png", "probe.log"}));
    EXPECT_EQ(slurp(log()), "probe count=2 values=10,0.5 scale=1 time=0.75 frame=3 size=4x2 stride=16\n"
                            "probe count=2 values=10,0.5 scale=1 time=1 frame=4 size=4x2 stride=16\n"
                            "probe count=2 values=10,0.5 scale=1 time=1.25 frame=5 size=4x2 stride=16\n");
    // On a terminal, a progress line counts the frames.
    const Result shown = run({"--plugin", PROBE_PACK, "render", "probe", path("in.png"), path("f_%04d.png"),
                              "--frames", "3:5"},
                             "", "", true);
    ASSERT_EQ(shown.code, 0) << shown.err;
    // Four marks are certain at the first drawing, since 1 of 3 frames already fills 10 of the 30
    // places.
    EXPECT_NE(shown.err.find("probe [####"), std::string::npos) << shown.err;
    // Progress::step exempts the last frame from its ten-a-second limit, so this count is printed
    // however fast the three renders are.
    EXPECT_NE(shown.err.find("3/3 frames"), std::string::npos) << shown.err;

    // Eight pixels for the 4x2 picture. The input has no alpha channel, so each output pixel gains
    // 255.
    std::vector<uint8_t> grey;
    for (int i = 0; i < 8; ++i) grey.insert(grey.end(), {200, 200, 200, 255});
    EXPECT_EQ(decode(path("f_0004.png")).rgba, grey);
}

TEST_F(Brimbox, StreamRendersRawFramesFromAPipeOneAfterAnother)
{
    // Straight-alpha BGRA frames with every kind of alpha.
    const int32_t width = 6, height = 4, frames = 3;
    const size_t frame_bytes = static_cast<size_t>(width * height * 4);
    std::string input;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t i = 0; i < width * height; ++i) {
            // Every fourth pixel is opaque and the one after it transparent; the others take 60 ×
            // i + f modulo 256, so i = 6 in frame 0 gives 360 - 256 = 104. Adding f makes the
            // frames differ, which exposes frames that are swapped or repeated.
            const uint8_t alpha = static_cast<uint8_t>(i % 4 == 0 ? 255 : i % 4 == 1 ? 0 : 60 * i + f);
            input += {static_cast<char>(i * 11 + f), static_cast<char>(200 - i), static_cast<char>(i * 37),
                      static_cast<char>(alpha)};
        }

    // The probe's invert: colour = alpha - colour on premultiplied pixels, between the two conversions.
    std::string expected = input;
    // Works out the result pixel by pixel on a copy of the input. Colour 22 at alpha 120
    // premultiplies to 10, inverts to 120 - 10 = 110 and returns as 234 (233.75 rounded). The
    // subtraction cannot go below zero because a premultiplied colour does not exceed its alpha.
    // Alpha itself is left as it was.
    for (size_t p = 0; p < expected.size(); p += 4) {
        auto* px = reinterpret_cast<uint8_t*>(expected.data() + p);
        for (int k = 0; k < 3; ++k) px[k] = unpremultiply(static_cast<uint8_t>(px[3] - premultiply(px[k], px[3])), px[3]);
    }
    const Result r = run({"--plugin", PROBE_PACK, "stream", "invert", "--size", "6x4", "--fps", "10"}, input, log());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // Time is the frame number divided by the rate. The log prints enough digits to tell
    // neighbouring doubles apart, hence 0.10000000000000001 for 1 / 10.
    EXPECT_EQ(slurp(log()), "invert count=0 values= scale=1 time=0 frame=0 size=6x4 stride=24\n"
                            "invert count=0 values= scale=1 time=0.10000000000000001 frame=1 size=6x4 stride=24\n"
                            "invert count=0 values= scale=1 time=0.20000000000000001 frame=2 size=6x4 stride=24\n");

    // Through the real pack, each frame equals rendering it directly at its own time.
    // Straight R, G, B, A bytes as a raw B, G, R, A frame.
    auto raw_bgra = [](const std::vector<uint8_t>& rgba) {
        std::string bgra(rgba.size(), '\0');
        // Source index 2 - k exchanges red and blue and keeps green, while alpha stays at index 3.
        for (size_t p = 0; p < rgba.size(); p += 4)
            for (int k = 0; k < 4; ++k) bgra[p + k] = static_cast<char>(rgba[p + (k == 3 ? 3 : 2 - k)]);
        return bgra;
    };
    // This gives 24 by 16 pixels and must agree with the --size below, as raw input carries no
    // dimensions.
    const Frame picture = demo_picture(width * 4, height * 4);
    const std::string bgra = raw_bgra(rgba8_from_frame(picture));
    // The same picture is sent three times, so the frames differ in nothing but their time and
    // number.
    const Result real = run({"stream", "hologram", "--size", "24x16", "--fps", "25"}, bgra + bgra + bgra);
    ASSERT_EQ(real.code, 0) << real.err;
    // The size is asserted first because substr below throws when its start lies beyond the end of
    // the output.
    ASSERT_EQ(real.out.size(), 3 * bgra.size());
    const EffectDesc& hologram = *real_effect("hologram");
    std::vector<double> defaults;
    for (int32_t i = 0; i < hologram.param_count; ++i) defaults.push_back(hologram.params[i].default_value);
    for (int n = 0; n < 3; ++n) {
        // At 25 fps the third frame is rendered at 2 / 25 = 0.08 s with frame number 2; the effect
        // has to see both exactly as the program passes them.
        const Frame want = render_directly(hologram, picture, defaults, RenderContext{1, n / 25.0, double(n)});
        EXPECT_EQ(real.out.substr(n * bgra.size(), bgra.size()), raw_bgra(rgba8_from_frame(want))) << "frame " << n;
    }

    // A short last frame is reported, not padded: the whole frames before it are written.
    const Result short_input = run({"--plugin", PROBE_PACK, "stream", "invert", "--size", "6x4"},
                                   input.substr(0, 2 * frame_bytes + 10));
    // The input is 2 × 96 + 10 = 202 bytes, with 96 = 6 × 4 × 4 per frame. Frames count from 0, so
    // the incomplete third one is called frame 2 in the message.
    EXPECT_EQ(short_input.code, exit_input);
    EXPECT_EQ(short_input.out, expected.substr(0, 2 * frame_bytes));
    EXPECT_NE(short_input.err.find("standard input ended inside frame 2: 10 of 96 bytes"), std::string::npos)
        << short_input.err;
}

// Sets up one folder of good and bad inputs, then runs each command line in the table against it.
// The folder must look the same after each run, so the rows do not depend on their order.
TEST_F(Brimbox, ErrorsNameTheProblemExitWithTheirCodeAndLeaveNoOutput)
{
    encode(path("in.png"), 4, 4, 2, 8, std::vector<uint8_t>(4 * 4 * 3, 77));
    const std::string good = slurp(path("in.png"));
    // A PNG ends with a 12-byte IEND chunk, so cutting 20 bytes also takes the last 8 of the chunk
    // before it.
    std::ofstream(path("truncated.png"), std::ios::binary) << good.substr(0, good.size() - 20);
    std::ofstream(path("text.png")) << "not a picture\n";
    fs::create_directory(path("folder.png"));
    std::ofstream(path("existing.png")) << "the old picture";
    std::ofstream(path("text.mp4")) << "not a video\n";
    // One second at 4 frames a second makes the 4 frames, 0 to 3, that the --frames 5:6 row
    // expects to see in its message.
    make_clip(path("clip.mkv"), "-f lavfi -i testsrc2=size=32x24:rate=4:duration=1 -c:v ffv1");
    make_clip(path("sound.wav"), "-f lavfi -i sine=duration=0.2");

    const std::string in = path("in.png"), out = path("out.png"), clip = path("clip.mkv"), video = path("out.mkv");
    // message is a fragment that must occur in standard error. A row whose output could be written
    // must not use a name from the file list checked in the loop, or a wrongly written file would
    // go unnoticed; existing.png is the exception and has its content compared.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"render", "halaton", in, out}, exit_usage, "unknown effect 'halaton'; did you mean halation?"},
        {{"render", "halation", in, out, "--set", "amont=5"}, exit_usage,
         "halation has no parameter 'amont'; did you mean amount?"},
        {{"render", "halation", in, out, "--set", "amount=lots"}, exit_usage, "'lots' is not a decimal number"},
        {{"render", "halation", in, out, "--set", "amount=nan"}, exit_usage, "'nan' is not a decimal number"},
        {{"render", "halation", in, out, "--set", "amount"}, exit_usage, "expected ID=VALUE"},
        {{"render", "halation", in, out, "--frames", "5:2"}, exit_usage, "expected FIRST:LAST"},
        {{"render", "halation", in, out, "--frames", "0:2"}, exit_usage, "needs exactly one frame number field"},
        {{"render", "halation", in, out, "--scale", "0"}, exit_usage, "--scale must be a number above 0"},
        {{"stream", "halation", "--size", "0x10"}, exit_usage, "expected WIDTHxHEIGHT"},
        {{"rendr", "halation", in, out}, exit_usage, "unknown command 'rendr'; did you mean render?"},
        {{"render", "halation", path("missing.png"), out}, exit_input, "cannot read " + path("missing.png")},
        {{"render", "halation", path("folder.png"), out}, exit_input, "Is a directory"},
        {{"render", "halation", path("truncated.png"), out}, exit_input, "is not a readable PNG file"},
        {{"render", "halation", path("text.png"), out}, exit_input, "is not a readable PNG file"},
        {{"render", "halation", in, path("no/such/dir/out.png")}, exit_output, "cannot write"},
        {{"render", "halation", in, path("folder.png")}, exit_output, "cannot write " + path("folder.png")},
        {{"--plugin", path("missing.so"), "list"}, exit_library, "cannot load the effects library"},
        {{"--plugin", path("text.png"), "list"}, exit_library, "cannot load the effects library"},
        {{"--plugin", NO_ENTRY_PACK, "list"}, exit_library, "has no framewick_plugin_info"},
        {{"--plugin", PROBE_PACK, "render", "refuse", in, path("existing.png")}, exit_other, "(result 2: out of memory"},
        {{"--plugin", PROBE_PACK, "render", "unusable", in, out}, exit_render, "(result 1:"},
        // The rough edges a new user meets.
        {{"render", "halation", in, path("q_%04d.png")}, exit_usage, "has a frame number field: add --frames"},
        {{"render", "halation", in, path("out.jpg")}, exit_usage, "pictures are written as PNG"},
        {{"render", "halation", in, path("f_%02d.jpg"), "--frames", "0:1"}, exit_usage, "must end in .png"},
        {{"render", "halation", in, video}, exit_usage, "must end in .png"},
        {{"render", "halation", in, out, "--set", "amount=80", "--set", "amount=10"}, exit_usage,
         "--set amount is given twice"},
        {{"render", "halation", in, out, "--set", "amount=80", "--set", "Amount=10"}, exit_usage,
         "--set amount is given twice"},
        {{"render", "halation", in, out, "--set", "amount=0x10"}, exit_usage, "'0x10' is not a decimal number"},
        {{"render", "halation", in, out, "--set", "amount=1e999"}, exit_usage, "'1e999' is not a decimal number"},
        {{"render", "halation", in, out, "--set", "amount= 5"}, exit_usage, "' 5' is not a decimal number"},
        {{"render", "halation", in, out, "--time", "0x10"}, exit_usage, "'0x10' is not a decimal number"},
        {{"render", "halation", in, out, "--scale", "inf"}, exit_usage, "'inf' is not a decimal number"},
        {{"render", "halation", in, out, "--frames", "0x1:2"}, exit_usage, "expected FIRST:LAST"},
        {{"render", "halation", in, out, "--codec", "ffv1"}, exit_usage, "--codec and --quality are for video"},
        {{"render", "spotlight", in, out, "--set", "x=1:10,0:20"}, exit_usage, "keyframe times must rise"},
        {{"render", "spotlight", in, out, "--set", "x=0:10,1"}, exit_usage, "keyframe '1' is not SECONDS:VALUE"},
        {{"info", "halation", "--frei0r", "amount=0:10"}, exit_usage, "a frei0r setting is one value"},
        // Video.
        {{"render", "halation", path("text.mp4"), path("out.mp4")}, exit_input, "cannot read " + path("text.mp4")},
        {{"render", "halation", path("sound.wav"), path("out.mp4")}, exit_input, "has no video stream"},
        {{"render", "halation", clip, video, "--codec", "nosuch"}, exit_usage, "--codec nosuch: no such video encoder"},
        {{"render", "halation", clip, path("out.mp4"), "--codec", "ffv1"}, exit_usage, "ffv1 video cannot go into"},
        {{"render", "halation", clip, video, "--codec", "ffv1", "--quality", "5"}, exit_usage,
         "ffv1 is lossless and has no quality setting"},
        {{"render", "halation", clip, video, "--time", "1"}, exit_usage, "--time and --frame are for pictures"},
        {{"render", "halation", clip, video, "--frames", "5:6"}, exit_usage, "has 4 frames (0 to 3)"},
        {{"render", "halation", clip, path("f_%04d.png")}, exit_usage, "a video is written to one video file"},
        {{"render", "halation", clip, path("out.xyz")}, exit_usage, "cannot tell the container"},
        {{"render", "halation", clip, path("no/such/dir/out.mkv")}, exit_output, "cannot write"},
        {{"--plugin", PROBE_PACK, "render", "refuse", clip, video}, exit_other, "(result 2: out of memory"},
    };
    // The checks in the loop are EXPECTs, so one failing row does not hide the rest, and command
    // is printed to tell which row it was.
    for (const auto& c : cases) {
        std::string command;
        for (const auto& a : c.args) command += a + " ";
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << command << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << command << "\n" << r.err;
        // rfind with position 0 tests for a prefix: the error has to be the first thing on
        // standard error, with no warning ahead of it.
        EXPECT_EQ(r.err.rfind("brimbox: error: ", 0), 0u) << r.err;
        // Nothing new, nothing partial, and a refused render leaves the old file as it was.
        EXPECT_EQ(files(), (std::vector<std::string>{"clip.mkv", "existing.png", "folder.png", "in.png", "sound.wav",
                                                     "text.mp4", "text.png", "truncated.png"}))
            << command;
        EXPECT_EQ(slurp(path("existing.png")), "the old picture");
    }

#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer reserves more address space than any limit leaves
    // Running out of memory exits 1, as the help and the README say: a picture
    // that needs 3.6 GB, in a process limited to 1 GB.
    std::string huge = good;
    const uint8_t side[4] = {0, 0, 0x75, 0x30}; // 30000, big-endian, in the header's width and height
    // Width and height sit at offsets 16 and 20, after the 8-byte signature and the chunk's 4-byte
    // length and 4-byte type. 30000 is below the 32768 limit in decode_png, so the header is
    // accepted and the run gets as far as needing the memory.
    std::memcpy(&huge[16], side, 4);
    std::memcpy(&huge[20], side, 4);
    uint32_t crc = 0xFFFFFFFFu; // the header chunk's CRC-32, over its type and data
    // Bytes 12 to 28 are the 4-byte type and the 13 bytes of header data; the length before them
    // is not part of the sum. With the old CRC the file would be reported as unreadable and not as
    // too large for memory.
    for (size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<uint8_t>(huge[i]);
        // The subtraction yields all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    const uint8_t crc_bytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    // The CRC follows the data at offset 29, high byte first like the other PNG integers.
    std::memcpy(&huge[29], crc_bytes, 4);
    std::ofstream(path("huge.png"), std::ios::binary) << huge;
    const Result hungry = run({"render", "halation", path("huge.png"), out}, "", "", false, rlim_t{1} << 30);
    EXPECT_EQ(hungry.code, exit_other) << hungry.err;
    EXPECT_NE(hungry.err.find("out of memory"), std::string::npos) << hungry.err;
#endif

    if (geteuid() != 0) { // root reads anything
        // Comes last because the rows above need in.png to be readable.
        chmod(in.c_str(), 0);
        const Result r = run({"render", "halation", in, out});
        EXPECT_EQ(r.code, exit_input);
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    }
}

// Walks the catalogue and expects a still picture and a table row for each effect, so an effect
// the demo leaves out is reported by its id.
TEST_F(Brimbox, DemoRendersEveryEffectWithASheetStripsAndTimings)
{
    const Result r = run({"demo", "--out", path("demo")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Png original = decode(path("demo/original.png"));
    EXPECT_GT(original.width, 0u);
    for (int32_t i = 0; i < real_pack()->effect_count; ++i) {
        const EffectDesc& e = real_pack()->effects[i];
        const std::string id = e.id;
        const Png still = decode(path("demo/" + id + ".png"));
        EXPECT_EQ(still.width, original.width) << e.id;
        EXPECT_EQ(still.height, original.height) << e.id;
        EXPECT_NE(r.out.find(std::string(" ") + id + " "), std::string::npos) << id << " missing from the table";
        const Png strip = decode(path("demo/strip_" + id + ".png"));
        // A strip is wanted for time-dependent effects and must be absent for the others. The
        // check counts on decode giving a width of 0 for a file that is not there.
        EXPECT_EQ(strip.width > 0, e.time_dependent == 1) << e.id;
    }
    const Png sheet = decode(path("demo/contact_sheet.png"));
    // The product is taken before the division, so the sheet must be wider, and below also taller,
    // than two full-size originals.
    EXPECT_GT(sheet.width, 4 * original.width / 2);
    EXPECT_GT(sheet.height, 4 * original.height / 2);
}

TEST_F(Brimbox, EveryCommandHasHelpWithAnExample)
{
    for (const char* command : {"list", "info", "render", "stream", "demo"}) {
        // No other arguments are given, so render and stream must answer --help before they ask
        // for an effect, a file or a size. The text is expected on standard output with exit code
        // 0.
        const Result r = run({command, "--help"});
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_NE(r.out.find("Example"), std::string::npos) << command;
        EXPECT_NE(r.out.find("--plugin"), std::string::npos) << command;
    }
}
