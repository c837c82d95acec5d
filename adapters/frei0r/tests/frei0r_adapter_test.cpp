// The adapter on its own: a plug-in built against a stand-in pack whose one
// effect records what it is handed, so parameter mapping, context, pixel
// conversion and failure handling can be checked exactly, whatever the real
// effects do.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frei0r_host.h"
#include "recording_pack.h"

namespace {

Frei0rPlugin& recorder_plugin()
{
    static Frei0rPlugin plugin(RECORDER_PLUGIN_PATH);
    return plugin;
}

// The stand-in pack, reached through the plug-in's own dependencies.
const std::vector<RecordedRender>& recorded()
{
    using Fn = const std::vector<RecordedRender>* (*)();
    return *reinterpret_cast<Fn>(dlsym(recorder_plugin().module, "recorder_renders"))();
}
void behave(const RecorderBehaviour& b)
{
    using Fn = void (*)(const RecorderBehaviour*);
    reinterpret_cast<Fn>(dlsym(recorder_plugin().module, "recorder_reset"))(&b);
}

struct Instance {
    f0r_instance_t handle;
    Instance(unsigned w, unsigned h) : handle(recorder_plugin().construct(w, h)) {}
    ~Instance()
    {
        if (handle != nullptr) recorder_plugin().destruct(handle);
    }
};

// Straight RGBA with every colour and alpha level, some of it transparent.
std::vector<uint8_t> varied_picture(unsigned w, unsigned h)
{
    std::vector<uint8_t> rgba(size_t{w} * h * 4);
    for (unsigned i = 0; i < w * h; ++i) {
        rgba[4 * i + 0] = static_cast<uint8_t>(i * 7);
        rgba[4 * i + 1] = static_cast<uint8_t>(255 - i * 3);
        rgba[4 * i + 2] = static_cast<uint8_t>(i * 13 + 5);
        rgba[4 * i + 3] = static_cast<uint8_t>(i % 5 == 0 ? 255 : i * 11);
    }
    return rgba;
}

TEST(Frei0rAdapter, DescribesItsEffectToTheHost)
{
    Frei0rPlugin& plugin = recorder_plugin();
    EXPECT_EQ(plugin.init(), 1);
    const f0r_plugin_info_t info = plugin.info();
    EXPECT_STREQ(info.name, "Brimbox Recorder");
    EXPECT_STREQ(info.author, "Framewick");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 5);
    EXPECT_STREQ(info.explanation, "Remembers what it was given. (Light, Framewick Brimbox)");

    struct Expected {
        const char* name;
        int type;
        const char* explanation;
    };
    const Expected params[] = {
        {"amount", F0R_PARAM_DOUBLE, "Amount, 0% to 100%, default 60%"},
        {"radius", F0R_PARAM_DOUBLE, "Radius, 4 px to 160 px, default 40 px"},
        {"angle", F0R_PARAM_DOUBLE, "Angle, -90\xC2\xB0 to 90\xC2\xB0, default 20\xC2\xB0"},
        {"mirrored", F0R_PARAM_BOOL, "Mirrored, on or off, default on"},
        {"seconds", F0R_PARAM_DOUBLE, "Duration, 0.2 s to 10 s, default 2 s"},
    };
    for (int i = 0; i < 5; ++i) {
        const f0r_param_info_t p = plugin.param_info(i);
        EXPECT_STREQ(p.name, params[i].name);
        EXPECT_EQ(p.type, params[i].type) << params[i].name;
        EXPECT_STREQ(p.explanation, params[i].explanation);
    }
}

TEST(Frei0rAdapter, NewInstanceRendersWithTheTableDefaults)
{
    Frei0rPlugin& plugin = recorder_plugin();
    behave({});
    Instance instance(16, 8);
    ASSERT_NE(instance.handle, nullptr);
    // The host sees the defaults as frei0r values...
    const double settings[] = {0.6, (40.0 - 4) / 156, (20.0 + 90) / 180, 1.0, (2 - 0.2) / 9.8};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(plugin.get(instance.handle, i), settings[i]) << i;
    plugin.run(instance.handle, 0.0, varied_picture(16, 8));
    // ...and writing them back as read leaves the table's values exactly.
    for (int i = 0; i < 5; ++i) plugin.set(instance.handle, i, plugin.get(instance.handle, i));
    plugin.run(instance.handle, 0.0, varied_picture(16, 8));

    ASSERT_EQ(recorded().size(), 2u);
    for (const RecordedRender& r : recorded()) {
        EXPECT_EQ(r.count, 5);
        EXPECT_EQ(r.values, (std::vector<double>{60, 40, 20, 1, 2}));
    }
}

TEST(Frei0rAdapter, MapsSettingsOntoEachParametersRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int index;
        double setting;
        double value;
    };
    const Case cases[] = {
        {0, 0.0, 0},    {0, 1.0, 100},  {0, 0.25, 25},  {1, 0.0, 4},      {1, 1.0, 160}, {1, 0.5, 82},
        {2, 0.0, -90},  {2, 0.75, 45},  {4, 0.5, 5.1},  {4, 1.0, 10},
        // Defaults as MLT writes them back, to six significant digits, are the defaults.
        {1, 0.230769, 40}, {4, 0.183673, 2}, {4, 0.18367, 0.2 + 0.18367 * 9.8},
        // Outside 0..1 the setting is held to the ends; not a number counts as 0.
        {0, -3.0, 0},   {0, 7.0, 100},  {1, nan, 4},    {2, 1e300, 90},
        // Switches: on from 0.5, as frei0r defines its booleans.
        {3, 0.0, 0},    {3, 0.49, 0},   {3, 0.5, 1},    {3, 1.0, 1},      {3, nan, 0},
    };
    Frei0rPlugin& plugin = recorder_plugin();
    for (const Case& c : cases) {
        behave({});
        Instance instance(8, 8);
        plugin.set(instance.handle, c.index, c.setting);
        plugin.run(instance.handle, 0.0, varied_picture(8, 8));
        ASSERT_EQ(recorded().size(), 1u);
        EXPECT_DOUBLE_EQ(recorded()[0].values[size_t(c.index)], c.value)
            << "parameter " << c.index << " set to " << c.setting;
        // The host reads back what it set.
        const double back = plugin.get(instance.handle, c.index);
        EXPECT_TRUE(back == c.setting || (std::isnan(back) && std::isnan(c.setting)));
    }
}

TEST(Frei0rAdapter, PassesTimeCountsUpdatesAndKeepsScaleOne)
{
    Frei0rPlugin& plugin = recorder_plugin();
    behave({});
    const std::vector<uint8_t> picture = varied_picture(8, 8);
    std::vector<uint32_t> in(64), out(64);
    std::memcpy(in.data(), picture.data(), picture.size());
    {
        Instance first(8, 8);
        plugin.update(first.handle, 0.5, in.data(), out.data());
        plugin.update(first.handle, 1.25, in.data(), out.data());
        plugin.update2(first.handle, 7.0, in.data(), nullptr, nullptr, out.data());
        Instance second(8, 8);
        plugin.update(second.handle, 3.0, in.data(), out.data());
    }
    ASSERT_EQ(recorded().size(), 4u);
    const double times[] = {0.5, 1.25, 7.0, 3.0};
    const double frame_numbers[] = {0, 1, 2, 0}; // each instance counts its own updates
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorded()[i].ctx.time, times[i]);
        EXPECT_EQ(recorded()[i].ctx.frame_number, frame_numbers[i]);
        EXPECT_EQ(recorded()[i].ctx.scale, 1.0);
    }
}

// Every colour at every alpha: row y has alpha y % 256, column x colour
// x % 256. The larger frame is converted half by the plug-in's helper thread,
// in an uneven split.
TEST(Frei0rAdapter, ConvertsStraightAndPremultipliedBytesCorrectlyRounded)
{
    Frei0rPlugin& plugin = recorder_plugin();
    struct Size {
        unsigned w, h;
    };
    for (Size size : {Size{256, 256}, Size{1031, 257}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        const size_t row_bytes = size_t{size.w} * 4;
        std::vector<uint8_t> rgba(row_bytes * size.h);
        std::vector<uint8_t> rendered(rgba.size()); // premultiplied BGRA with colour <= alpha
        for (unsigned y = 0; y < size.h; ++y) {
            for (unsigned x = 0; x < size.w; ++x) {
                const unsigned a = y % 256, c = x % 256;
                uint8_t* s = &rgba[y * row_bytes + 4 * x];
                s[0] = uint8_t(c), s[1] = uint8_t(255 - c), s[2] = uint8_t(c / 2), s[3] = uint8_t(a);
                uint8_t* p = &rendered[y * row_bytes + 4 * x];
                p[0] = uint8_t(c * a / 255), p[1] = uint8_t(std::min(c, a)), p[2] = uint8_t(a - c * a / 255),
                p[3] = uint8_t(a);
            }
        }
        Instance instance(size.w, size.h);

        behave({});
        const std::vector<uint8_t> unchanged = plugin.run(instance.handle, 0.0, rgba);
        ASSERT_EQ(recorded().size(), 1u);
        const RecordedRender& r = recorded()[0];
        EXPECT_EQ(r.width, int32_t(size.w));
        EXPECT_EQ(r.height, int32_t(size.h));
        EXPECT_EQ(r.stride, int32_t(row_bytes));
        EXPECT_EQ(r.frame, rgba_to_bgra_premultiplied(rgba));
        // A render that keeps the picture returns opaque pixels byte for byte
        // and the others as close as 8 bits of premultiplied colour allow.
        EXPECT_EQ(unchanged, bgra_premultiplied_to_rgba(rgba_to_bgra_premultiplied(rgba)));
        const size_t opaque_row = 255 * row_bytes;
        EXPECT_TRUE(std::equal(unchanged.begin() + opaque_row, unchanged.begin() + opaque_row + row_bytes,
                               rgba.begin() + opaque_row));

        RecorderBehaviour draw;
        draw.picture = rendered;
        behave(draw);
        EXPECT_EQ(plugin.run(instance.handle, 0.0, rgba), bgra_premultiplied_to_rgba(rendered));
        EXPECT_EQ(plugin.run(instance.handle, 0.0, rgba, true), bgra_premultiplied_to_rgba(rendered));
    }
}

TEST(Frei0rAdapter, FailedRenderGivesTheInputUnchanged)
{
    Frei0rPlugin& plugin = recorder_plugin();
    const std::vector<uint8_t> picture = varied_picture(16, 8);
    const int32_t failures[] = {FRAMEWICK_RENDER_UNUSABLE_FRAME, FRAMEWICK_RENDER_NOT_WRITTEN, 99};
    for (int32_t result : failures) {
        RecorderBehaviour failing;
        failing.result = result;
        failing.picture.assign(16 * 8 * 4, 0x33); // scribbled on, then disowned
        behave(failing);
        Instance instance(16, 8);
        for (bool in_place : {false, true})
            EXPECT_EQ(plugin.run(instance.handle, 0.0, picture, in_place), picture)
                << "render result " << result << (in_place ? ", one frame for both" : "");
    }
}

TEST(Frei0rAdapter, RefusesSizesThePackCannotTake)
{
    Frei0rPlugin& plugin = recorder_plugin();
    struct Size {
        unsigned w, h;
    };
    // Zero, a row or a height beyond 32 bits, and a frame too large to allocate.
    for (Size s : {Size{0, 8}, Size{8, 0}, Size{1u << 30, 1}, Size{8, 1u << 31}, Size{(1u << 29) - 1, 1u << 30}}) {
        f0r_instance_t instance = plugin.construct(s.w, s.h);
        EXPECT_EQ(instance, nullptr) << s.w << "x" << s.h;
        if (instance != nullptr) plugin.destruct(instance);
    }
}

} // namespace
