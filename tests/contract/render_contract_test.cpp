// The render contract every effect keeps, checked on all of them through the
// public header: result codes, untouched frames, parameter defaults, thread
// independence and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framewick_brimbox.h"
#include "support/frames.h"

namespace {

using testing_support::defaults_of;
using testing_support::render_frame;
using testing_support::render_with_threads;
using testing_support::test_picture;
using testing_support::TestFrame;

// Reads the record anew on each call and throws when there is none. It runs while the tests are
// being registered as well as inside them, and outside a test body a gtest assertion could not
// stop the run.
const PluginInfo& pack()
{
    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr) throw std::runtime_error("no pack record");
    return *info;
}

// A context under which time-dependent effects show something changing.
RenderContext busy_context() { return RenderContext{1.0, 0.73, 5.0}; }

// The parameter is an index into the effects table, so every TEST_P below runs once per effect and
// reaches it through effect().
class EveryEffect : public ::testing::TestWithParam<int> {
protected:
    const EffectDesc& effect() const { return pack().effects[GetParam()]; }
};

// Puts the effect's id into the test name. gtest accepts only letters, digits and underscores
// there and refuses duplicates, so an id breaking either rule stops the run at registration.
std::string effect_name(const ::testing::TestParamInfo<int>& info)
{
    return framewick_plugin_info()->effects[info.param].id;
}

// Range excludes its end, so the indices are 0 to effect_count - 1, and an effect added to the
// table is covered with no change here.
INSTANTIATE_TEST_SUITE_P(Catalogue, EveryEffect, ::testing::Range(0, pack().effect_count), effect_name);

TEST_P(EveryEffect, UnusableFramesGiveOneAndStayUntouched)
{
    const RenderContext ctx = busy_context();
    const std::vector<double> values = defaults_of(effect());
    TestFrame picture = test_picture(8, 6);
    const std::vector<uint8_t> before = picture.bytes;
    struct Case {
        const char* what;
        HostFrame frame;
    };
    uint8_t* px = picture.bytes.data();
    // Starting from the valid frame {px, 8, 6, 32, 0}, each case breaks one rule. The last one
    // needs a wide multiplication to catch: 4 x 0x40000000 is 2^32, which wraps to 0 in 32 bits,
    // and a stride of 32 would then look long enough.
    const Case cases[] = {
        {"null pixels", {nullptr, 8, 6, 32, 0}},  {"zero width", {px, 0, 6, 32, 0}},
        {"zero height", {px, 8, 0, 32, 0}},       {"negative width", {px, -8, 6, 32, 0}},
        {"negative height", {px, 8, -6, 32, 0}},  {"stride 4w-1", {px, 8, 6, 31, 0}},
        {"negative stride", {px, 8, 6, -32, 0}},  {"width overflowing 4w", {px, 0x40000000, 1, 32, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(effect().render(&c.frame, values.data(), effect().param_count, &ctx), 1);
        EXPECT_EQ(picture.bytes, before);
    }
    EXPECT_EQ(effect().render(nullptr, values.data(), effect().param_count, &ctx), 1);
    // The counterpart to the refusals: a stride of exactly 4 x 8 = 32 is accepted where 31 was
    // not, with the same values and context, so it was the frame that got the others refused.
    HostFrame tight{px, 8, 6, 32, 0};
    EXPECT_EQ(effect().render(&tight, values.data(), effect().param_count, &ctx), 0);
}

TEST_P(EveryEffect, MissingValuesTakeTheTableDefaults)
{
    const RenderContext ctx = busy_context();
    const std::vector<double> defaults = defaults_of(effect());
    TestFrame reference = test_picture(40, 30);
    ASSERT_EQ(render_frame(effect().render, reference, defaults, ctx), 0);

    TestFrame none = test_picture(40, 30);
    HostFrame host = none.host();
    ASSERT_EQ(effect().render(&host, nullptr, 0, &ctx), 0);
    EXPECT_EQ(none.bytes, reference.bytes) << "count 0, null values";

    // A host that passes only the leading values gets defaults for the rest;
    // extra values are ignored.
    for (int32_t passed = 1; passed < effect().param_count; ++passed) {
        // Rendering overwrites the picture in place, so each call needs a fresh copy of the same
        // input to be comparable with the reference.
        TestFrame partial = test_picture(40, 30);
        HostFrame h = partial.host();
        ASSERT_EQ(effect().render(&h, defaults.data(), passed, &ctx), 0);
        EXPECT_EQ(partial.bytes, reference.bytes) << passed << " values passed";
    }
    // The surplus values are a huge number and a NaN, so that an effect reading past its own
    // parameters is likely to show it in the output.
    std::vector<double> extra = defaults;
    extra.push_back(1e9);
    extra.push_back(std::nan(""));
    TestFrame more = test_picture(40, 30);
    ASSERT_EQ(render_frame(effect().render, more, extra, ctx), 0);
    EXPECT_EQ(more.bytes, reference.bytes) << "extra values";
}

// The single-threaded result is the reference. Neither 2, 3 nor 5 divides the 61 rows (each leaves
// 1 over), so an even split of the rows is impossible. The comparison takes in the row padding
// too.
TEST_P(EveryEffect, SameBytesWithAnyThreadCount)
{
    const RenderContext ctx = busy_context();
    const std::vector<double> values = defaults_of(effect());
    TestFrame one = test_picture(97, 61, 12);
    ASSERT_EQ(render_with_threads(effect().render, one, values, ctx, 1), 0);
    for (int threads : {2, 3, 5}) {
        TestFrame many = test_picture(97, 61, 12);
        ASSERT_EQ(render_with_threads(effect().render, many, values, ctx, threads), 0);
        EXPECT_EQ(many.bytes, one.bytes) << threads << " threads";
    }
}

TEST_P(EveryEffect, OutputIsValidPremultipliedAndPaddingUntouched)
{
    TestFrame picture = test_picture(33, 21, 8);
    ASSERT_EQ(render_frame(effect().render, picture, defaults_of(effect()), busy_context()), 0);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.px(x, y);
            // Byte 3 is alpha, and a premultiplied colour can't exceed it: 200 under an alpha of
            // 128 would be invalid. ASSERT stops at the first bad pixel instead of reporting
            // thousands.
            ASSERT_LE(p[0], p[3]);
            ASSERT_LE(p[1], p[3]);
            ASSERT_LE(p[2], p[3]);
        }
        // Walks the bytes between the last pixel of a row and the next row. With a stride of 4 x
        // width it would check nothing, so the picture has to be made with padding.
        for (int32_t i = 4 * picture.width; i < picture.stride; ++i)
            ASSERT_EQ(picture.bytes[static_cast<size_t>(y) * picture.stride + i], TestFrame::padding_marker);
    }
}

TEST_P(EveryEffect, NullContextReadsAsScaleOneAtTimeZero)
{
    const std::vector<double> values = defaults_of(effect());
    TestFrame with_ctx = test_picture(31, 17);
    ASSERT_EQ(render_frame(effect().render, with_ctx, values, RenderContext{1.0, 0.0, 0.0}), 0);
    TestFrame without = test_picture(31, 17);
    HostFrame host = without.host();
    ASSERT_EQ(effect().render(&host, values.data(), effect().param_count, nullptr), 0);
    EXPECT_EQ(without.bytes, with_ctx.bytes);
}

// Values a host may send by mistake, or a keyframe curve may overshoot to.
const double awkward_values[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 1e300,
                                 -1e300,
                                 1e30,
                                 -1e30,
                                 3e9,
                                 -3e9,
                                 1e-30,
                                 0.0,
                                 -1.0};

// Renders must finish well within a second on a small frame whatever the input.
void expect_renders_soundly(const EffectDesc& effect, std::vector<double> values, RenderContext ctx,
                            const std::string& what)
{
    TestFrame picture = test_picture(24, 16, 4);
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = render_frame(effect.render, picture, values, ctx);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, 0) << what;
    // The time is checked only after the render returns, so a slow render fails here but an
    // endless one hangs the test.
    EXPECT_LT(seconds, 2.0) << what;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.px(x, y);
            // A failed ASSERT leaves only this helper, so the caller still goes on to its next
            // value.
            ASSERT_TRUE(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]) << what;
        }
}

// Spoils one parameter at a time, then all together. An effect with 3 parameters gets 3 x (12 + 2)
// + 12 = 54 renders.
TEST_P(EveryEffect, AwkwardParametersRenderSoundly)
{
    const std::vector<double> defaults = defaults_of(effect());
    for (int32_t p = 0; p < effect().param_count; ++p) {
        for (double v : awkward_values) {
            std::vector<double> values = defaults;
            values[p] = v;
            // to_string prints six decimals, so 1e-30 and 0.0 both appear as 0.000000 in a failure
            // message.
            expect_renders_soundly(effect(), values, busy_context(),
                                   std::string(effect().params[p].id) + " = " + std::to_string(v));
        }
        // The ends of the control's range.
        for (double v : {effect().params[p].min, effect().params[p].max}) {
            std::vector<double> values = defaults;
            values[p] = v;
            expect_renders_soundly(effect(), values, busy_context(),
                                   std::string(effect().params[p].id) + " at " + std::to_string(v));
        }
    }
    // Setting every parameter to the same awkward value reaches sums, differences and quotients of
    // parameters that the single changes above can't.
    for (double v : awkward_values)
        expect_renders_soundly(effect(), std::vector<double>(effect().param_count, v), busy_context(),
                               "every value " + std::to_string(v));
}

TEST_P(EveryEffect, AwkwardContextsRenderSoundly)
{
    const std::vector<double> defaults = defaults_of(effect());
    for (double v : awkward_values) {
        expect_renders_soundly(effect(), defaults, RenderContext{v, 0.5, 3.0}, "scale " + std::to_string(v));
        expect_renders_soundly(effect(), defaults, RenderContext{1.0, v, 3.0}, "time " + std::to_string(v));
        expect_renders_soundly(effect(), defaults, RenderContext{1.0, 0.5, v},
                               "frame_number " + std::to_string(v));
    }
    // Extremes combined: time divided by scale would be 1e60, which a double holds but a float
    // does not.
    expect_renders_soundly(effect(), defaults, RenderContext{1e-30, 1e30, 1e30}, "tiny scale, huge time");
}

// The effects that change each pixel on its own, or each row on its own, work
// row by row in the frame itself, with no working image, so no frame is too
// large for them to render.
bool works_in_the_frame(const std::string& id)
{
    // The list is kept by hand. An effect wrongly on it merely loses the test below, but an
    // in-place effect left off it would run past the small buffer there.
    for (const char* pixel_effect :
         {"split_toning", "technicolor", "day_for_night", "film_print", "spotlight", "light_sweep", "hologram",
          "pixel_stretch", "pixel_sort"})
        if (id == pixel_effect) return true;
    return false;
}

TEST_P(EveryEffect, FrameTooLargeToAllocateIsRefusedUntouched)
{
    if (works_in_the_frame(effect().id)) GTEST_SKIP() << "needs no working image";
    // The sizes pass validation but no machine has memory for the working image;
    // the pixels are never read, so a small buffer stands in for them.
    TestFrame small = test_picture(4, 4);
    const std::vector<uint8_t> before = small.bytes;
    // The stride is exactly 4 x width and still fits 32 bits, so the frame is well formed. It
    // claims 2^40 pixels, or 4 TiB, over a buffer of 4 x 4 pixels.
    HostFrame huge{small.bytes.data(), 1 << 20, 1 << 20, 4 << 20, 0};
    const RenderContext ctx = busy_context();
    const int32_t result = effect().render(&huge, nullptr, 0, &ctx);
    EXPECT_NE(result, 0);
    EXPECT_EQ(small.bytes, before);
}

} // namespace
