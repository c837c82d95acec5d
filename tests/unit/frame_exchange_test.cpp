// Conversion between the host's 8-bit frames and float working images.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <limits>

#include "plugin/render_road.h"
#include "support/frames.h"

namespace brimbox {
namespace {

using testing_support::TestFrame;

TEST(FrameExchange, EveryValidByteSurvivesTheRoundTrip)
{
    // All 256 alpha values, each with every colour byte up to it, in all channels.
    TestFrame frame(256, 256, 12);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            // Limiting v to alpha keeps each colour at or below it, so that the write-back has
            // nothing to lower. Row 100, column 200 gives blue 100, green 0, red 50 and alpha 100.
            const int v = c <= a ? c : a;
            frame.set(c, a, static_cast<uint8_t>(v), static_cast<uint8_t>(a - v), static_cast<uint8_t>(v / 2),
                      static_cast<uint8_t>(a));
        }
    // The image is written back into the frame it came from, so this copy is the only record of
    // the original bytes and padding.
    const TestFrame before = frame;
    HostFrame host = frame.host();
    const Image image = image_from_frame(host);
    // Alpha 255 must become exactly 1, not a value just below, or full opacity would be lost in
    // later float work.
    EXPECT_EQ(image.at(255, 255).a, 1.0f);
    EXPECT_EQ(image.at(0, 255).r, 0.0f);
    image_to_frame(image, host);
    EXPECT_EQ(frame.bytes, before.bytes) << "bytes, row padding included, must come back unchanged";
}

TEST(FrameExchange, ChannelsLandInTheirPlaces)
{
    TestFrame frame(1, 1);
    frame.set(0, 0, 10, 20, 30, 200); // blue, green, red, alpha
    const Image image = image_from_frame(frame.host());
    const Rgba p = image.at(0, 0);
    // Compared for exact equality: the bytes are multiplied by the float nearest to 1/255.
    // Dividing by 255 instead can differ in the last bit.
    EXPECT_EQ(p.r, 30.0f * 0.00392156886f);
    EXPECT_EQ(p.g, 20.0f * 0.00392156886f);
    EXPECT_EQ(p.b, 10.0f * 0.00392156886f);
    EXPECT_EQ(p.a, 200.0f * 0.00392156886f);
}

// On every instruction set, in a row long enough for whole vectors and a
// tail, so that each case passes through the vector form and the plain one.
TEST(FrameExchange, WriteBackClampsAndLimitsColourToAlpha)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Rgba in;
        uint8_t b, g, r, a;
    };
    // Inputs are in the order red, green, blue, alpha, the expected bytes in blue, green, red,
    // alpha. In the second case alpha is 0.4 x 255 = 102, which also caps red 0.9 and blue 0.5,
    // while green 0.2 stays at 51. In the last, 0.00196 x 255 = 0.4998 gives 0 and 0.00197 x 255 =
    // 0.5024 gives 1.
    const Case cases[] = {
        {{-0.5f, 2.0f, nan, 1.0f}, 0, 255, 0, 255},       // below 0, above 1, NaN
        {{0.9f, 0.2f, 0.5f, 0.4f}, 102, 51, 102, 102},     // colour above alpha lowered to it
        {{0.3f, 0.3f, 0.3f, 0.0f}, 0, 0, 0, 0},            // alpha 0 forces all four to 0
        {{inf, -inf, 0.5f, nan}, 0, 0, 0, 0},              // NaN alpha reads as 0
        {{0.5f, 0.5f, 0.5f, 7.0f}, 128, 128, 128, 255},    // alpha above 1
        {{-0.0f, 0.5f, -0.0f, -0.0f}, 0, 0, 0, 0},         // negative zeros
        {{-nan, 1e30f, -1e30f, 1.0f}, 0, 255, 0, 255},     // NaN with its sign bit, huge values
        {{0.00196f, 0.00197f, 1.0f, 1.0f}, 255, 1, 0, 255} // rounding at half a step
    };
    // 19 is 16 + 3, so vectors of 2, 4, 8 or 16 pixels all leave a tail.
    constexpr int32_t width = 19;
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const Case& c : cases) {
            Image image(width, 1);
            for (int32_t x = 0; x < width; ++x) image.set(x, 0, c.in);
            TestFrame frame(width, 1, 4);
            image_to_frame(image, frame.host());
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = frame.px(x, 0);
                EXPECT_TRUE(p[0] == c.b && p[1] == c.g && p[2] == c.r && p[3] == c.a)
                    << hwy::TargetName(target) << " pixel " << x << " of a case with alpha byte "
                    << int{c.a};
            }
            // The four padding bytes after the row must still hold their marker; a vector store
            // running past pixel 18 would overwrite them.
            for (int i = 4 * width; i < 4 * width + 4; ++i) EXPECT_EQ(frame.bytes[i], TestFrame::padding_marker);
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

TEST(FrameExchange, ColourAboveAlphaInTheFrameIsLoweredOnTheWayBack)
{
    TestFrame frame(2, 1);
    // Blue 200 is above alpha 100 and drops to it; 90 and 30 are below and stay. In the second
    // pixel alpha 0 takes all colour with it.
    frame.set(0, 0, 200, 90, 30, 100);
    frame.set(1, 0, 255, 255, 255, 0);
    HostFrame host = frame.host();
    image_to_frame(image_from_frame(host), host);
    const uint8_t want0[4] = {100, 90, 30, 100};
    const uint8_t want1[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frame.px(0, 0)[i], want0[i]);
        EXPECT_EQ(frame.px(1, 0)[i], want1[i]);
    }
}

TEST(FrameValidation, AcceptsExactlyUsableFrames)
{
    uint8_t pixels[64] = {};
    struct Case {
        HostFrame frame;
        bool valid;
    };
    // A row needs 4 bytes per pixel, so 16 is the least for a width of 4: 15 fails and 40 is
    // accepted as padding. In the last case 4 * width would wrap to -4 in 32 bits and pass as
    // smaller than the row size, so the product needs a wider type.
    const Case cases[] = {
        {{pixels, 4, 2, 16, 0}, true},          {{pixels, 4, 2, 15, 0}, false},
        {{pixels, 4, 2, 40, 0}, true},          {{nullptr, 4, 2, 16, 0}, false},
        {{pixels, 0, 2, 16, 0}, false},         {{pixels, 4, 0, 16, 0}, false},
        {{pixels, -1, 2, 16, 0}, false},        {{pixels, 4, -2, 16, 0}, false},
        {{pixels, 0x7fffffff, 1, 0x7fffffff, 0}, false}, // 4 * width overflows 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(frame_is_valid(&c.frame), c.valid);
    EXPECT_FALSE(frame_is_valid(nullptr));
}

TEST(ParamReader, SharedConversions)
{
    static const char none[] = "";
    const ParamDesc table[] = {
        {"a", "A", 0, 100, 40, 1, none},
        {"b", "B", 0, 100, 26, 1, none},
        {"c", "C", 0, 1, 1, 1, none},
    };
    const RenderContext ctx{2.5, 1.5, 7.0};
    const double values[] = {33.3, 1e300};
    // Only two values are passed for three parameters, so index 2 has to fall back to the table.
    // The table's maximum of 100 is not applied by the reader: 1e300 comes through as infinity,
    // and limits are left to whoever uses the number.
    const ParamReader passed(table, values, 2, &ctx);
    // The double is narrowed to float before the factor is applied, hence 33.3f on the expected
    // side.
    EXPECT_EQ(passed.percent(0), 33.3f * 0.01f);
    EXPECT_EQ(passed.pixels(0), 33.3f * 2.5f);
    EXPECT_EQ(passed.angle(0), 33.3f * 0.0174532942f);
    EXPECT_EQ(passed.hue(0), 33.3f);
    EXPECT_EQ(passed.count(0), 33);
    EXPECT_TRUE(std::isinf(passed.number(1))) << "doubles beyond the float range become infinite";
    EXPECT_EQ(passed.count(1), std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(passed.on(2)) << "missing switch takes its default, on";
    EXPECT_EQ(passed.time(), 1.5);

    // Missing values take the table default through the same conversion.
    const ParamReader defaults(table, nullptr, 0, &ctx);
    EXPECT_EQ(defaults.percent(0), 40.0f * 0.01f);
    // Defaults are scaled like passed values: 26 pixels at scale 2.5 become 65.
    EXPECT_EQ(defaults.pixels(1), 26.0f * 2.5f);

    const double switches[] = {0.49999, 0.5, std::nan("")};
    for (int i = 0; i < 3; ++i) {
        const ParamDesc one[] = {{"s", "S", 0, 1, 0, 1, none}};
        const ParamReader r(one, &switches[i], 1, &ctx);
        // A switch is on from 0.5 upwards. NaN counts as off, as does anything below 0.5, so only
        // the middle value turns it on.
        EXPECT_EQ(r.on(0), i == 1);
    }
}

TEST(ParamReader, CountsRoundHalvesAwayFromZeroAndSaturate)
{
    static const char none[] = "";
    const ParamDesc table[] = {{"n", "N", 0, 10, 3, 1, none}};
    const RenderContext ctx{1.0, 0.0, 0.0};
    struct Case {
        double in;
        int32_t out;
    };
    // NaN gives 0 and not the default of 3, because a passed value is used even when it is not a
    // number. Values too large for int32_t stop at its limits, and the table's range of 0 to 10 is
    // not applied: -2.5 gives -3.
    const Case cases[] = {{2.5, 3},   {-2.5, -3}, {2.49, 2},        {3.5, 4},
                          {1e30, std::numeric_limits<int32_t>::max()}, {-1e30, std::numeric_limits<int32_t>::min()},
                          {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()}};
    for (const Case& c : cases) {
        const ParamReader r(table, &c.in, 1, &ctx);
        EXPECT_EQ(r.count(0), c.out) << c.in;
    }
}

} // namespace
} // namespace brimbox
