// The lens-light family: the shared glow pipeline and the seven effects.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "effects/light/glow.h"
#include "effects/light/star_filter.h"
#include "plugin/descriptors.h"
#include "support/frames.h"

namespace brimbox {
namespace {

using testing_support::render_frame;
using testing_support::render_with_threads;
using testing_support::test_picture;
using testing_support::TestFrame;
using testing_support::uniform_frame;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TestFrame rendered(RenderFn render, TestFrame frame, const std::vector<double>& values, double time = 0.0)
{
    EXPECT_EQ(render_frame(render, frame, values, RenderContext{1.0, time, 0.0}), 0);
    return frame;
}

int largest_difference(const TestFrame& a, const TestFrame& b)
{
    int most = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) most = std::max(most, std::abs(a.bytes[i] - b.bytes[i]));
    return most;
}

// A dark grey room with one 9 x 9 light; the glow effects must spread it.
TestFrame dark_frame_with_light(uint8_t b, uint8_t g, uint8_t r)
{
    TestFrame frame = uniform_frame(200, 120, 20, 20, 20);
    for (int32_t y = 56; y <= 64; ++y)
        for (int32_t x = 96; x <= 104; ++x) frame.set(x, y, b, g, r, 255);
    return frame;
}

// The test picture with every colour scaled down so that no luma reaches 0.55.
TestFrame dim_picture()
{
    TestFrame frame = test_picture(160, 100);
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x)
            for (int c = 0; c < 3; ++c) frame.px(x, y)[c] = static_cast<uint8_t>(frame.px(x, y)[c] * 0.55);
    return frame;
}

Image grey_image(int32_t w, int32_t h, float grey, float alpha)
{
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) image.set(x, y, {grey, grey, grey, alpha});
    return image;
}

// The glow scaled up and screened over every row of the picture, as the glow
// effects do row by row in the frame.
void screen_glow(Image& picture, const Image& glow, float strength, const Rgb& tint)
{
    const GlowRows rows(glow, picture.width, picture.height, BrightColour::Kept);
    GlowRows::Across across = rows.across();
    std::vector<float> row(4 * static_cast<size_t>(picture.width));
    for (int32_t y = 0; y < picture.height; ++y) {
        glow_pixels(rows.sample(y, across), picture.width, row.data());
        screen_glow_row(row.data(), picture.row(y), picture.width, strength, tint);
    }
}

TEST(GlowPipeline, ReductionFactorFollowsWidth)
{
    const struct {
        int32_t width, factor;
    } cases[] = {{1, 1}, {500, 1}, {501, 2}, {1400, 2}, {1401, 4}, {1920, 4}};
    for (const auto& c : cases) EXPECT_EQ(glow_downscale(c.width), c.factor) << c.width;
}

TEST(GlowPipeline, BrightPassReducesByTheFactorAndKeepsAtLeastOnePixel)
{
    const struct {
        int32_t w, h, out_w, out_h;
    } cases[] = {{1401, 3, 350, 1}, {1920, 1080, 480, 270}, {640, 400, 320, 200}, {500, 7, 500, 7}, {3, 2, 3, 2}};
    for (const auto& c : cases) {
        const Image glow = bright_pass(rows_of(grey_image(c.w, c.h, 0.5f, 1.0f)), 0.2f, glow_downscale(c.w));
        EXPECT_EQ(glow.width, c.out_w) << c.w << " x " << c.h;
        EXPECT_EQ(glow.height, c.out_h) << c.w << " x " << c.h;
    }
}

TEST(GlowPipeline, BrightPassWeighsColourBySoftKneeAndKeepsAlpha)
{
    // Knees: 0.6 at threshold 0, 0.192 at 0.68, the lower bound 0.05 at 0.95.
    // Halfway up the knee the smoothstep gives exactly one half.
    const struct {
        float threshold, grey, weight;
    } cases[] = {
        {0.0f, 0.3f, 0.5f},           {0.68f, 0.776f, 0.5f}, {0.95f, 0.975f, 0.5f},
        {0.5f, 0.575f, 0.15625f},     // t = 0.25: (3 - 0.5) x 0.0625
        {0.68f, 0.68f, 0.0f},         // at the threshold: nothing
        {0.68f, 0.3f, 0.0f},          {0.68f, 0.872f, 1.0f}, // threshold + knee and above: all
        {0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const Image glow = bright_pass(rows_of(grey_image(4, 3, c.grey, 0.75f)), c.threshold, 1);
        const Rgba p = glow.at(2, 1);
        EXPECT_NEAR(p.r, c.grey * c.weight, 2e-6f) << c.threshold << " " << c.grey;
        EXPECT_EQ(p.g, p.r);
        EXPECT_EQ(p.b, p.r);
        EXPECT_EQ(p.a, 0.75f);
    }
}

// The bright pass made straight from a frame's bytes must be the reduction of
// the frame's floats bit for bit, on every instruction set: sizes that each
// factor divides (with a row padded and a width that ends in a partial
// vector) and sizes it does not, both colours, partly transparent pixels.
TEST(GlowPipeline, BrightPassOfAFrameIsTheReductionOfItsFloats)
{
    const struct {
        int32_t w, h, padding;
    } cases[] = {{1920, 16, 0}, {1436, 12, 12}, {1404, 8, 0}, {1402, 8, 0}, {1024, 6, 4},
                 {1000, 5, 0}, {502, 4, 0}, {500, 3, 8}, {37, 5, 0}, {1, 1, 0}};
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const auto& c : cases) {
            TestFrame frame = test_picture(c.w, c.h, c.padding);
            frame.set(c.w - 1, c.h - 1, 200, 100, 250, 255); // a light in the last block
            const HostFrame host = frame.host();
            for (const BrightColour colour : {BrightColour::Kept, BrightColour::Grey}) {
                const int32_t factor = glow_downscale(c.w);
                const Image want = bright_pass(rows_of(host), 0.3f, factor, colour);
                const Image got = bright_pass(host, 0.3f, factor, colour);
                ASSERT_EQ(got.width, want.width);
                ASSERT_EQ(got.height, want.height);
                EXPECT_EQ(std::memcmp(got.data.data(), want.data.data(), want.data.size() * sizeof(float)), 0)
                    << hwy::TargetName(target) << " " << c.w << " x " << c.h;
            }
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

TEST(GlowPipeline, ScreenGlowBlendsTintedClampedGlowAndKeepsAlpha)
{
    const struct {
        float picture, glow, strength;
        Rgb tint, expected;
    } cases[] = {
        {0.5f, 0.5f, 1.0f, {1.0f, 0.5f, 0.0f}, {0.75f, 0.625f, 0.5f}},
        {0.5f, 0.5f, 4.0f, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}}, // glow clamped to white, no further
        {0.3f, 0.0f, 10.0f, {1.0f, 1.0f, 1.0f}, {0.3f, 0.3f, 0.3f}}, // black glow: 1 - (1 - c) = c
        {0.3f, 0.8f, 0.0f, {1.0f, 1.0f, 1.0f}, {0.3f, 0.3f, 0.3f}},
    };
    for (const auto& c : cases) {
        Image picture = grey_image(3, 2, c.picture, 0.6f);
        screen_glow(picture, grey_image(3, 2, c.glow, 1.0f), c.strength, c.tint);
        const Rgba p = picture.at(1, 1);
        EXPECT_NEAR(p.r, c.expected.r, 1e-7f);
        EXPECT_NEAR(p.g, c.expected.g, 1e-7f);
        EXPECT_NEAR(p.b, c.expected.b, 1e-7f);
        EXPECT_EQ(p.a, 0.6f);
    }
}

TEST(GlowPipeline, ScreenGlowMapsPixelCentresOntoTheReducedGlow)
{
    // A 2-pixel glow over 4 pixels is read at -0.25, 0.25, 0.75 and 1.25.
    Image glow(2, 1);
    glow.set(1, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    Image picture(4, 1);
    screen_glow(picture, glow, 1.0f, Rgb{1.0f, 1.0f, 1.0f});
    const float expected[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int32_t x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(picture.at(x, 0).r, expected[x]) << x;
}

TEST(GlowPipeline, GlowRowsKeptAcrossRowsInAnyOrderAreTheBilinearSamples)
{
    // Rows kept from one picture row to the next must be the right ones
    // whichever row comes next: in order, backwards, and jumping about; a grey
    // glow's one plane must give all three channels.
    const int32_t w = 23, h = 17;
    Image colourful(7, 5), grey(7, 5);
    for (int32_t y = 0; y < colourful.height; ++y)
        for (int32_t x = 0; x < colourful.width; ++x) {
            colourful.set(x, y, {0.1f * x + 0.03f * y, 0.7f / (1 + x + y), 0.013f * x * y, 0.5f + 0.01f * x});
            const float l = 0.7f / (1 + x + y);
            grey.set(x, y, {l, l, l, 0.5f + 0.01f * x});
        }
    std::vector<AxisSample> columns;
    for (int32_t x = 0; x < w; ++x)
        columns.push_back(axis_sample((static_cast<float>(x) + 0.5f) * (7.0f / w) - 0.5f, colourful.width));

    std::vector<int32_t> order;
    for (int32_t y = 0; y < h; ++y) order.push_back(y);
    for (int32_t y = h - 1; y >= 0; --y) order.push_back(y);
    for (int32_t y : {3, 12, 4, 0, 16, 15, 7, 7, 8}) order.push_back(y);

    for (const auto& [glow, colour] : {std::pair{&colourful, BrightColour::Kept}, std::pair{&grey, BrightColour::Grey}}) {
        const GlowRows rows(*glow, w, h, colour);
        GlowRows::Across across = rows.across();
        std::vector<float> kept(4 * w), direct(4 * w);
        for (int32_t y : order) {
            glow_pixels(rows.sample(y, across), w, kept.data()); // alpha stays 0
            const AxisSample row = axis_sample((static_cast<float>(y) + 0.5f) * (5.0f / h) - 0.5f, glow->height);
            for (int32_t x = 0; x < w; ++x) {
                store_rgba(direct.data() + 4 * x, blend_bilinear(*glow, columns[x], row));
                direct[4 * x + 3] = 0.0f;
            }
            ASSERT_EQ(kept, direct) << "row " << y << (colour == BrightColour::Grey ? ", grey" : "");
        }
    }
}

struct Named {
    const char* name;
    RenderFn render;
    std::vector<double> values;
    double time = 0.0;
};

TEST(LightEffects, NeutralSettingsLeaveTheColoursUnchanged)
{
    const Named cases[] = {
        {"halation amount 0", effect::halation.render, {0, 26, 68}},
        {"streaks amount 0", effect::anamorphic_streaks.render, {0, 220, 75, 212}},
        {"streaks amount 0, threshold 0", effect::anamorphic_streaks.render, {0, 800, 0, 40}},
        {"dream amount 0", effect::dream_diffusion.render, {0, 40}},
        {"dream amount NaN", effect::dream_diffusion.render, {nan, 40}},
        {"dream amount inf", effect::dream_diffusion.render, {inf, 40}},
        {"star amount 0", effect::star_filter.render, {0, 240, 4, 45, 80}},
        {"star amount 0, 8 rays, threshold 0", effect::star_filter.render, {0, 800, 8, 10, 0}},
        {"sweep intensity 0", effect::light_sweep.render, {0, 14, 20, 2, 1, 0}, 1.0},
        {"sweep intensity NaN", effect::light_sweep.render, {nan, 14, 20, 2, 1, 0}, 1.0},
        {"sweep width inf", effect::light_sweep.render, {60, inf, 20, 2, 1, 0}, 1.0},
    };
    const TestFrame picture = test_picture(160, 100);
    for (const auto& c : cases)
        EXPECT_EQ(rendered(c.render, picture, c.values, c.time).bytes, picture.bytes) << c.name;
}

TEST(LightEffects, NoGlowWhereNoLumaPassesTheThreshold)
{
    const Named cases[] = {
        {"halation", effect::halation.render, {100, 120, 68}},
        {"streaks", effect::anamorphic_streaks.render, {100, 800, 75, 212}},
        {"star", effect::star_filter.render, {100, 800, 8, 45, 80}},
    };
    const TestFrame picture = dim_picture();
    for (const auto& c : cases) EXPECT_EQ(rendered(c.render, picture, c.values).bytes, picture.bytes) << c.name;
}

TEST(LightEffects, GlowSpreadsFromTheLightInItsOwnShape)
{
    // lit: must gain brightness; dark: must stay as far from the light as the
    // far corner stays (the lift of Dream Diffusion changes both alike).
    const struct {
        Named effect;
        int32_t lit_x, lit_y, dark_x, dark_y;
    } cases[] = {
        {{"halation", effect::halation.render, {60, 26, 68}}, 112, 60, 160, 60},
        {{"streaks sideways only", effect::anamorphic_streaks.render, {70, 220, 75, 212}}, 140, 60, 100, 90},
        {{"dream", effect::dream_diffusion.render, {55, 40}}, 115, 60, 190, 5},
        {{"star, 2 rays at 0", effect::star_filter.render, {70, 240, 2, 0, 80}}, 130, 60, 100, 90},
        {{"star, 2 rays at 90", effect::star_filter.render, {70, 240, 2, 90, 80}}, 100, 90, 130, 60},
        {{"star, 4 rays at 0", effect::star_filter.render, {70, 240, 4, 0, 80}}, 100, 90, 130, 90},
        {{"star, 4 rays at 45", effect::star_filter.render, {70, 240, 4, 45, 80}}, 125, 85, 130, 60},
    };
    const TestFrame light = dark_frame_with_light(255, 255, 255);
    for (const auto& c : cases) {
        const TestFrame out = rendered(c.effect.render, light, c.effect.values);
        const uint8_t* corner = out.px(0, 0);
        const uint8_t* lit = out.px(c.lit_x, c.lit_y);
        const uint8_t* dark = out.px(c.dark_x, c.dark_y);
        EXPECT_GE(lit[0] + lit[1] + lit[2], corner[0] + corner[1] + corner[2] + 6) << c.effect.name;
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(dark[ch], corner[ch]) << c.effect.name << " channel " << ch;
    }
}

TEST(LightEffects, HalationHaloIsRedWhateverTheColourOfTheLight)
{
    const TestFrame light = dark_frame_with_light(255, 255, 150); // cyan-white
    const TestFrame out = rendered(effect::halation.render, light, {60, 26, 68});
    const uint8_t* p = out.px(112, 60); // bytes b, g, r; the room is 20 everywhere
    EXPECT_GT(p[2] - 20, 3 * (p[1] - 20));
    EXPECT_GE(p[1], p[0]);
}

TEST(DreamDiffusion, LiftsTheBlacksInStraightColour)
{
    // A black picture passes no glow; only the lift of amount x 0.05 remains.
    const struct {
        double amount;
        uint8_t colour, alpha, expected;
    } cases[] = {
        {100, 0, 255, 13},   // 0.05 x 255
        {100, 0, 128, 6},    // 0.05 x 128: lifted in proportion to alpha
        {55, 0, 255, 7},     // 0.0275 x 255
        {100, 255, 255, 255}, // white stays white
        {100, 0, 0, 0},      // transparent stays transparent
    };
    for (const auto& c : cases) {
        const TestFrame uniform = uniform_frame(40, 30, c.colour, c.colour, c.colour, c.alpha);
        const TestFrame out = rendered(effect::dream_diffusion.render, uniform, {c.amount, 40});
        const uint8_t* p = out.px(20, 15);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(p[ch], c.expected) << c.amount << " " << int(c.alpha);
        EXPECT_EQ(p[3], c.alpha);
    }
}

TEST(StarFilter, RayCountIsRoundedClampedAndEven)
{
    const struct {
        float points;
        int32_t rays;
    } cases[] = {{2.4f, 2},  {2.5f, 2},  {3.0f, 2},   {4.0f, 4},    {5.0f, 4},
                 {6.5f, 6},  {9.0f, 8},  {1.0f, 2},   {-7.0f, 2},   {NAN, 2},
                 {1e30f, 8}, {-1e30f, 2}};
    for (const auto& c : cases) EXPECT_EQ(star_ray_count(c.points), c.rays) << c.points;
}

TEST(StarFilter, RaySamplingIsBoundedWhateverTheLength)
{
    const float largest = std::numeric_limits<float>::max();
    const struct {
        float length;
        int32_t factor;
        float reduced;
        int32_t steps;
    } cases[] = {
        {10.0f, 1, 10.0f, 12},     // 6 raised to 12
        {800.0f, 1, 800.0f, 120},  // 533 lowered to 120
        {240.0f, 4, 60.0f, 40},    {2.0f, 4, 1.0f, 12}, // never below one reduced pixel
        {1e30f, 4, 2.5e29f, 120},  {INFINITY, 1, largest, 120},
        {NAN, 1, 1.0f, 12},        {-5.0f, 2, 1.0f, 12},
    };
    for (const auto& c : cases) {
        const StarSampling s = star_sampling(c.length, c.factor);
        EXPECT_EQ(s.length, c.reduced) << c.length;
        EXPECT_EQ(s.steps, c.steps) << c.length;
    }
}

TEST(Spotlight, EdgeDimAndWarmth)
{
    // A 100 x 1 grey strip with the spot centred on its first pixel and R = 50
    // (a size of 50 %): pixel x lies at distance x from the centre.
    const struct {
        double softness, dim, warmth;
        int32_t x;
        uint8_t r, g, b;
    } cases[] = {
        {0, 75, 0, 49, 112, 112, 112},  // inside: level 1.12
        {0, 75, 0, 50, 112, 112, 112},  // exactly at R: 0 / 0 counts as lit
        {0, 75, 0, 51, 25, 25, 25},     // beyond: 1 - dim
        {0, 0, 0, 51, 100, 100, 100},   // dim 0 keeps the surroundings
        {0, 0, 0, 5, 112, 112, 112},
        {0, 100, 0, 51, 0, 0, 0},       // dim 1: black around
        {0, 100, 0, 99, 0, 0, 0},
        {0, 0, 100, 5, 123, 115, 96},   // full warmth: x 1.1, 1.03, 0.86 on top of 1.12
        {0, 0, 100, 60, 100, 100, 100}, // warmth only where the spot shines
        {45, 75, 0, 50, 82, 82, 82},    // soft edge: m = 0.391, t = 0.660, level 0.825
        {0, nan, 0, 51, 100, 100, 100}, // dim and warmth that are not finite count as 0
        {0, -inf, nan, 5, 112, 112, 112},
    };
    for (const auto& c : cases) {
        const TestFrame out = rendered(effect::spotlight.render, uniform_frame(100, 1, 100, 100, 100),
                                       {0, 0, 50, c.softness, c.dim, c.warmth});
        const uint8_t* p = out.px(c.x, 0);
        const std::string what = "softness " + std::to_string(c.softness) + " dim " + std::to_string(c.dim) +
                                 " warmth " + std::to_string(c.warmth) + " x " + std::to_string(c.x);
        EXPECT_EQ(p[2], c.r) << what;
        EXPECT_EQ(p[1], c.g) << what;
        EXPECT_EQ(p[0], c.b) << what;
        EXPECT_EQ(p[3], 255) << what;
    }
}

TEST(LightSweep, CyclesThroughCrossingAndPause)
{
    const TestFrame picture = uniform_frame(64, 40, 128, 128, 128);
    auto at = [&](double time, double seconds = 2, double pause = 1) {
        return rendered(effect::light_sweep.render, picture, {60, 14, 20, seconds, pause, 0}, time);
    };
    // Before the crossing, after it, through the pause: nothing visible.
    for (double time : {0.0, 2.0, 2.0003, 2.5, 2.999, 3.0, -2.0})
        EXPECT_EQ(at(time).bytes, picture.bytes) << time;

    // At 1 s the band's centre line runs through the middle of the picture.
    const TestFrame middle = at(1.0);
    const int gain_middle = middle.px(32, 20)[2] - 128;
    EXPECT_GT(gain_middle, 30);
    EXPECT_LT(middle.px(0, 0)[2] - 128, gain_middle / 4);
    EXPECT_LT(middle.px(63, 39)[2] - 128, gain_middle / 4);

    const struct {
        double time, seconds, pause;
        double same_time, same_seconds, same_pause;
    } same[] = {
        {4.0, 2, 1, 1.0, 2, 1},      // the next cycle
        {31.0, 2, 1, 1.0, 2, 1},
        {0.05, 0.05, 1, 0.05, 0.1, 1}, // durations below 0.1 are raised to it
        {0.05, -3, 1, 0.05, 0.1, 1},
        {0.05, nan, 1, 0.05, 0.1, 1},
        {1.0, 2, -2, 0.0, 2, 1},       // a period of 0 or less: the start of a cycle
        {1.0, 2, -7, 0.0, 2, 1},
        {inf, 2, 1, 0.0, 2, 1},        // so is a time with no remainder
        {nan, 2, 1, 0.0, 2, 1},
    };
    for (const auto& c : same) {
        const TestFrame expected = at(c.same_time, c.same_seconds, c.same_pause);
        EXPECT_EQ(at(c.time, c.seconds, c.pause).bytes, expected.bytes)
            << c.time << " s, duration " << c.seconds << ", pause " << c.pause;
    }
    EXPECT_NE(at(0.05, 0.1, 1).bytes, picture.bytes);
}

TEST(LightSweep, ShineNeverPassesAlphaAndSkipsTransparency)
{
    TestFrame picture = uniform_frame(64, 40, 200, 200, 200, 200);
    for (int32_t x = 0; x < 64; ++x) picture.set(x, 0, 0, 0, 0, 0);
    const TestFrame out = rendered(effect::light_sweep.render, picture, {100, 60, 0, 2, 1, 0}, 1.0);
    EXPECT_EQ(out.px(32, 20)[2], 200); // lifted to the alpha, not past it
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out.px(32, 0)[ch], 0);
}

// Far from the band the vector kernel takes the core's and the glow's expf as
// +0 without calling it, for arguments below -104: the platform's expf must
// agree there (it underflows below ln(2^-150), about -103.97).
TEST(LightSweep, ExpfIsZeroWhereTheKernelSkipsIt)
{
    const float below[] = {-104.0f, std::nextafter(-104.0f, -200.0f), -150.0f, -4.0e4f, -3.0e38f,
                           -std::numeric_limits<float>::infinity()};
    for (float v : below) {
        volatile float argument = v; // the library's call, not the compiler's folding
        const float e = std::exp(argument);
        EXPECT_TRUE(e == 0.0f && !std::signbit(e)) << v;
    }
}

TEST(Prism, NoSpreadOrUniformPictureComesBackUnchanged)
{
    const struct {
        const char* name;
        TestFrame picture;
        std::vector<double> values;
    } cases[] = {
        {"strength 0", test_picture(64, 40), {0, 60}},
        {"uniform, defaults", uniform_frame(64, 40, 90, 160, 200), {18, 60}},
        {"uniform, wide fringe", uniform_frame(64, 40, 90, 160, 200), {80, 0}},
        {"uniform half-transparent", uniform_frame(64, 40, 40, 70, 100, 128), {80, 100}},
        {"uniform, huge strength", uniform_frame(64, 40, 90, 160, 200), {1e30, 60}},
    };
    for (const auto& c : cases)
        EXPECT_LE(largest_difference(rendered(effect::prism.render, c.picture, c.values), c.picture), 1) << c.name;
    const TestFrame picture = test_picture(64, 40);
    EXPECT_GT(largest_difference(rendered(effect::prism.render, picture, {18, 60}), picture), 20);
}

TEST(LightEffects, AlphaIsNeverChanged)
{
    // Prism is left out: its alpha is by design the average of its samples.
    const Named cases[] = {
        {"halation", effect::halation.render, {100, 120, 0}},
        {"streaks", effect::anamorphic_streaks.render, {100, 800, 0, 0}},
        {"dream", effect::dream_diffusion.render, {100, 160}},
        {"star", effect::star_filter.render, {100, 800, 8, 30, 0}},
        {"spotlight", effect::spotlight.render, {40, 60, 20, 30, 100, 100}},
        {"sweep", effect::light_sweep.render, {100, 60, 20, 2, 1, 0}, 1.0},
    };
    const TestFrame picture = test_picture(160, 100);
    for (const auto& c : cases) {
        const TestFrame out = rendered(c.render, picture, c.values, c.time);
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x) ASSERT_EQ(out.px(x, y)[3], picture.px(x, y)[3]) << c.name;
    }
}

TEST(LightEffects, SameBytesOnOneAndSeveralThreadsAtEveryReduction)
{
    // Widths for glow reductions by 2 and 4; huge lengths must stay bounded.
    const Named cases[] = {
        {"halation", effect::halation.render, {80, 60, 30}},
        {"streaks", effect::anamorphic_streaks.render, {80, 400, 30, 100}},
        {"streaks, length 1e30", effect::anamorphic_streaks.render, {80, 1e30, 30, 100}},
        {"dream", effect::dream_diffusion.render, {80, 100}},
        {"star", effect::star_filter.render, {80, 300, 8, 20, 30}},
        {"star, length 1e30", effect::star_filter.render, {80, 1e30, 6, 20, 30}},
        {"prism", effect::prism.render, {60, 20}},
    };
    for (int32_t width : {700, 1500}) {
        for (const auto& c : cases) {
            TestFrame one = test_picture(width, 24, 4);
            TestFrame many = one;
            const RenderContext ctx{1.0, c.time, 0.0};
            ASSERT_EQ(render_with_threads(c.render, one, c.values, ctx, 1), 0);
            ASSERT_EQ(render_with_threads(c.render, many, c.values, ctx, 3), 0);
            EXPECT_EQ(many.bytes, one.bytes) << c.name << " at width " << width;
        }
    }
}

} // namespace
} // namespace brimbox
