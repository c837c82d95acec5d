// Bent and moving pictures: what each distortion keeps, moves and counts.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effects/distort/path_samples.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "support/frames.h"
#include "toolkit/sampling.h"

namespace brimbox {
namespace {

using testing_support::default_context;
using testing_support::render_frame;
using testing_support::render_with_threads;
using testing_support::test_picture;
using testing_support::TestFrame;
using testing_support::uniform_frame;

// Fed in as parameter values to pin down what an effect does when its clamping or rounding meets
// something that is not a finite number.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// RenderContext takes the scale first and the time second, the reverse of this helper's arguments,
// so that a test can give the time alone and leave the scale at 1.
RenderContext at_time(double seconds, double scale = 1.0) { return RenderContext{scale, seconds, 0.0}; }

// Takes the frame by value and renders into that copy, so the caller's picture stays untouched as
// the other side of the comparison. A non-zero status is recorded as a failure, but the frame is
// returned all the same and the caller's comparison still runs.
TestFrame rendered(RenderFn render, TestFrame frame, const std::vector<double>& values,
                   const RenderContext& ctx = default_context())
{
    EXPECT_EQ(render_frame(render, frame, values, ctx), 0);
    return frame;
}

// Compares pixel bytes only: px(a.width, y) is the end just past the last pixel, so row padding is
// left out. b must be at least as wide as a, because its row is read over the full width of a.
bool same_row(const TestFrame& a, const TestFrame& b, int32_t y)
{
    return std::equal(a.px(0, y), a.px(a.width, y), b.px(0, y));
}

// Compares four bytes, so alpha counts as well as the three colours. Each frame has its own
// position because stretched and mirrored pictures are checked by finding a pixel again in another
// place.
bool same_pixel(const TestFrame& a, int32_t ax, int32_t ay, const TestFrame& b, int32_t bx, int32_t by)
{
    return std::equal(a.px(ax, ay), a.px(ax, ay) + 4, b.px(bx, by));
}

// Every pixel a colour of its own (as far as bytes allow), fully opaque.
TestFrame numbered_frame(int32_t w, int32_t h)
{
    TestFrame f(w, h);
    // Blue and green hold the low and high byte of x, so columns stay distinct past 255: x = 1055
    // gives blue 31 and green 4. Red is y * 7 cut to a byte; 7 is odd, so it first repeats after
    // 256 rows.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            f.set(x, y, static_cast<uint8_t>(x & 255), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y * 7), 255);
    return f;
}

// One pixel of a colour on an opaque background of another.
TestFrame dot_frame(int32_t w, int32_t h, int32_t x, int32_t y)
{
    TestFrame f = uniform_frame(w, h, 255, 0, 0); // blue
    f.set(x, y, 0, 0, 255, 255);                  // red
    return f;
}

// ---- Heat Haze ----------------------------------------------------------

TEST(HeatHaze, StrengthZeroLeavesThePictureAlone)
{
    const TestFrame picture = test_picture(64, 40);
    // The values are strength, size, speed and rise in that order. Speed and time are not zero
    // here, so only the strength can be what keeps the picture still.
    EXPECT_EQ(rendered(effect::heat_haze.render, picture, {0, 60, 3, 30}, at_time(0.7)), picture);
}

TEST(HeatHaze, FullRiseKeepsTheTopRowAndShimmersBelow)
{
    const TestFrame picture = test_picture(96, 60);
    // With a rise of 100 the effect must fade to exactly nothing at row 0, while the bottom row,
    // 59, still has to differ from the picture.
    const TestFrame out = rendered(effect::heat_haze.render, picture, {60, 20, 1, 100}, at_time(1.3));
    EXPECT_TRUE(same_row(out, picture, 0));
    EXPECT_FALSE(same_row(out, picture, 59));
}

TEST(HeatHaze, TimeMovesThePatternOnlyWhenThereIsSpeed)
{
    const TestFrame picture = test_picture(64, 40);
    struct Case {
        double speed, t1, t2;
        bool same;
    };
    // With speed 0 even 10000 seconds must not shift the pattern by one byte. The cases with speed
    // make sure the equality is not met merely because time is ignored.
    for (const Case& c : {Case{0, 0, 1.5, true}, Case{0, 0.2, 1e4, true}, Case{1, 0, 0.5, false},
                          Case{2, 0.25, 0.5, false}}) {
        const std::vector<double> values{20, 30, c.speed, 60};
        EXPECT_EQ(rendered(effect::heat_haze.render, picture, values, at_time(c.t1)) ==
                      rendered(effect::heat_haze.render, picture, values, at_time(c.t2)),
                  c.same)
            << "speed " << c.speed << " at " << c.t1 << " and " << c.t2;
    }
}

TEST(HeatHaze, SizeNeverFallsBelowFourPixels)
{
    // At scale 0.25 the sizes 10 and 16 both end at 4 pixels; 20 gives 5.
    const TestFrame picture = test_picture(64, 40);
    const RenderContext quarter = at_time(0.4, 0.25);
    const TestFrame four = rendered(effect::heat_haze.render, picture, {40, 16, 1, 0}, quarter);
    EXPECT_EQ(rendered(effect::heat_haze.render, picture, {40, 10, 1, 0}, quarter), four);
    // A size that is not a number must end at the same lower limit of 4 pixels instead of
    // spreading NaN into the positions. The order of the operands in the clamp matters for this,
    // as comparisons with NaN are false.
    EXPECT_EQ(rendered(effect::heat_haze.render, picture, {40, nan_value, 1, 0}, quarter), four);
    EXPECT_NE(rendered(effect::heat_haze.render, picture, {40, 20, 1, 0}, quarter), four);
}

// ---- Water Ripple -------------------------------------------------------

TEST(WaterRipple, NoHeightLeavesValidPicturesAlone)
{
    const TestFrame picture = test_picture(64, 40);
    // The third value is the height. The others are left at working settings, so a height of 0
    // alone must remove both the displacement and the light.
    EXPECT_EQ(rendered(effect::water_ripple.render, picture, {30, 60, 0, 20, 3, 50}, at_time(0.3)), picture);
}

TEST(WaterRipple, TheCentrePixelOnlyChangesInLight)
{
    // Red dot at the centre of a blue picture; everything around it is displaced,
    // the dot itself only lit by cos(-phase) x 3 % of its alpha.
    const TestFrame dot = dot_frame(64, 48, 32, 24);
    struct Case {
        double time;
        uint8_t blue, red; // green follows blue
    };
    // At time 0 the cosine is 1 and adds 0.03 x 255 = 7.65: blue rises from 0 to 8, red is held at
    // 255. A quarter second on it is 0 and nothing changes. At half a second it is -1: red falls
    // to 247.35, stored as 247, and blue is held at 0.
    for (const Case& c : {Case{0, 8, 255}, Case{0.25, 0, 255}, Case{0.5, 0, 247}}) {
        const TestFrame out = rendered(effect::water_ripple.render, dot, {50, 50, 80, 10, 1, 0}, at_time(c.time));
        const uint8_t* p = out.px(32, 24);
        EXPECT_EQ(p[0], c.blue) << c.time;
        EXPECT_EQ(p[1], c.blue) << c.time;
        EXPECT_EQ(p[2], c.red) << c.time;
        EXPECT_EQ(p[3], 255) << c.time;
    }
}

TEST(WaterRipple, RingSpacingNeverFallsBelowSixPixels)
{
    const TestFrame picture = test_picture(64, 40);
    const RenderContext half = at_time(0.2, 0.5);
    // At scale 0.5 a spacing of 12 is exactly 6 pixels. 10 would be 5 and is raised to 6, so both
    // pictures match; 14 gives 7, above the limit, and must look different.
    const TestFrame six = rendered(effect::water_ripple.render, picture, {50, 50, 20, 12, 1, 50}, half);
    EXPECT_EQ(rendered(effect::water_ripple.render, picture, {50, 50, 20, 10, 1, 50}, half), six);
    EXPECT_NE(rendered(effect::water_ripple.render, picture, {50, 50, 20, 14, 1, 50}, half), six);
}

TEST(WaterRipple, OppositeSpeedsRunTheRingsBackwards)
{
    const TestFrame picture = test_picture(64, 40);
    const TestFrame outwards = rendered(effect::water_ripple.render, picture, {40, 50, 20, 30, 2, 50}, at_time(0.3));
    const TestFrame inwards = rendered(effect::water_ripple.render, picture, {40, 50, 20, 30, -2, 50}, at_time(0.3));
    // Without this check the next one could pass on a pattern that does not move at all.
    EXPECT_NE(outwards, inwards);
    // Speed and time may only act through their product: -2 at 0.3 s and 2 at -0.3 s both give
    // -0.6, so the bytes must be equal. It also shows that negative times are accepted.
    EXPECT_EQ(inwards, rendered(effect::water_ripple.render, picture, {40, 50, 20, 30, 2, 50}, at_time(-0.3)));
}

// ---- Spin Blur and Motion Blur -------------------------------------------

TEST(SpinBlur, SamplesGrowWithTheArcLengthUpToFortyEight)
{
    // The angle is turned into radians with the same float factor that ParamReader::angle is
    // tested against. The cases at 480 and 481 pixels lie so close to a step in the count that the
    // factor matters.
    const float eight_degrees = 8.0f * 0.0174532942f;
    struct Case {
        float distance, arc;
        int32_t samples;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The counts fit 0.7 samples per pixel of arc, taken up to the next whole number: 480 px x
    // 0.1396 x 0.7 = 46.9 gives 47, and 481 px gives 47.01, so 48. A negative arc counts by its
    // size. 0 x infinity is NaN and falls to 1 sample, while 1 x infinity is held at 48.
    for (const Case& c : {Case{0, eight_degrees, 1}, Case{10, eight_degrees, 1}, Case{11, eight_degrees, 2},
                          Case{480, eight_degrees, 47}, Case{481, eight_degrees, 48},
                          Case{5000, eight_degrees, 48}, Case{100, -eight_degrees, 10}, Case{100, 0, 1},
                          Case{nan, eight_degrees, 1}, Case{0, inf, 1}, Case{1, inf, 48}, Case{1, 1e30f, 48}}) {
        EXPECT_EQ(spin_blur_samples(c.distance, c.arc), c.samples) << c.distance << " px, " << c.arc << " rad";
    }
}

TEST(MotionBlur, SamplesAreThreeQuartersPerPixelUpToNinetySix)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float length;
        int32_t samples;
    };
    // The count is the whole part of 0.75 x length, plus one: 40 gives 30 + 1 = 31, and 400 would
    // give 301 but stops at 96. Negative and NaN lengths give 1, so a division by the count is
    // never by zero. Huge lengths must be limited before the conversion to int32_t, which is
    // undefined for a float out of range.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{40, 31}, Case{400, 96}, Case{-5, 1},
                          Case{nan, 1}, Case{1e30f, 96}, Case{inf, 96}, Case{-inf, 1}}) {
        EXPECT_EQ(motion_blur_samples(c.length), c.samples) << c.length;
    }
}

TEST(PathBlurs, NoLengthOrAngleLeavesThePictureAlone)
{
    const TestFrame picture = test_picture(64, 40);
    EXPECT_EQ(rendered(effect::spin_blur.render, picture, {0, 50, 50}), picture);
    EXPECT_EQ(rendered(effect::motion_blur.render, picture, {0, 30}), picture);
    // A length of 1 still means one sample, and a single sample sits at offset 0, so the result is
    // exact and not merely close.
    EXPECT_EQ(rendered(effect::motion_blur.render, picture, {1, 30}), picture);
}

TEST(SpinBlur, TheCentrePixelKeepsItsValue)
{
    // 50 % of 64 x 48 puts the centre exactly on the dot at 32,24. Its distance is 0, so it gets
    // one sample at angle 0 and reads itself.
    const TestFrame dot = dot_frame(64, 48, 32, 24);
    const TestFrame out = rendered(effect::spin_blur.render, dot, {90, 50, 50});
    EXPECT_TRUE(same_pixel(out, 32, 24, dot, 32, 24));
    // One pixel from the centre, 90 degrees give two samples at -45 and 45 degrees. Both land
    // 0.707 across and 0.707 up or down from the dot, which weighs 0.293 x 0.293 = 0.086 in each,
    // so some red must arrive.
    EXPECT_FALSE(same_pixel(out, 33, 24, dot, 33, 24)); // its neighbour's arc passes near it
}

TEST(SpinBlur, PositionsThatAreNotNumbersReadTheFirstPixel)
{
    // An angle that is not finite, or a centre that is not a number, makes
    // every position NaN, held at the top-left corner: every pixel becomes
    // that one, here half transparent on an opaque picture, on every
    // instruction set.
    TestFrame picture = numbered_frame(80, 50);
    picture.set(0, 0, 40, 30, 20, 128);
    const TestFrame first_pixel_everywhere = uniform_frame(80, 50, 40, 30, 20, 128);
    for (const auto& values : {std::vector<double>{8, nan_value, 50}, {infinity, 90, 90}, {nan_value, 50, 50}}) {
        // The list of targets is fetched once, before the first one is forced, so forcing a target
        // cannot shorten the loop.
        for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
            // Makes Highway dispatch to this one instruction set for the next render. The call
            // with 0 afterwards returns to normal detection, so that later renders and tests do
            // not inherit the choice.
            hwy::SetSupportedTargetsForTest(target);
            const TestFrame out = rendered(effect::spin_blur.render, picture, values);
            hwy::SetSupportedTargetsForTest(0);
            EXPECT_EQ(out, first_pixel_everywhere) << values[0] << ", " << values[1] << ", " << values[2] << ", "
                                                   << hwy::TargetName(target);
        }
    }
}

TEST(MotionBlur, TwoPixelsLongTakesTheNeighboursOnEitherSide)
{
    // Two samples, one pixel before and one after: half of the dot lands on each neighbour.
    const TestFrame dot = dot_frame(9, 5, 4, 2);
    // Two samples lie half a step either side of the pixel, and the step is 2 / (2 - 1) = 2
    // pixels. Pixel 3 reads 2 and 4 and gets half of 255, 127.5, stored as 128. The dot's own
    // pixel reads 3 and 5, both blue, so its red is 0.
    const TestFrame out = rendered(effect::motion_blur.render, dot, {2, 0});
    EXPECT_EQ(out.px(3, 2)[2], 128);
    EXPECT_EQ(out.px(5, 2)[2], 128);
    EXPECT_EQ(out.px(4, 2)[2], 0);
    EXPECT_EQ(out.px(4, 1)[2], 0);
    // Angles -90 and 90 both smear vertically (sin of a rounded right angle is
    // a shade below 1, hence the tolerance).
    for (double angle : {-90.0, 90.0}) {
        const TestFrame vertical = rendered(effect::motion_blur.render, dot, {2, angle});
        EXPECT_NEAR(vertical.px(4, 1)[2], 128, 1) << angle;
        EXPECT_NEAR(vertical.px(4, 3)[2], 128, 1) << angle;
        // The cosine of the rounded right angle is not exactly 0 either, but what leaks sideways
        // is far too little to reach a byte value of 1.
        EXPECT_EQ(vertical.px(3, 2)[2], 0) << angle;
    }
}

// The blurs worked out per pixel and per sample, sines, cosines and steps
// included, exactly as written down for them: the per-frame tables must not
// change a single bit.
template <class SamplePosition>
TestFrame path_blur_reference(const TestFrame& picture, SamplePosition&& position)
{
    TestFrame out = picture;
    // host refers to the bytes of out, so the image_to_frame call at the end fills the very frame
    // that is returned.
    const HostFrame host = out.host();
    const Image source = image_from_frame(host);
    // Samples are read from source and results go to image. The two must stay apart, or pixels
    // already blurred would feed those that come after them.
    Image image = source;
    for (int32_t py = 0; py < image.height; ++py) {
        for (int32_t px = 0; px < image.width; ++px) {
            Rgba sum{0.0f, 0.0f, 0.0f, 0.0f};
            float x = 0.0f, y = 0.0f;
            const int32_t n = position(px, py, -1, x, y);
            for (int32_t k = 0; k < n; ++k) {
                position(px, py, k, x, y);
                const Rgba s = sample_bilinear(source, x, y);
                // The samples are added in order of k, starting from zero. Float addition rounds
                // at each step, so another order or grouping could change the last bit and break
                // the exact comparison.
                sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
            }
            const float count = static_cast<float>(n);
            // Divides by the count instead of multiplying by its reciprocal, which can round
            // differently.
            image.set(px, py, {sum.r / count, sum.g / count, sum.b / count, sum.a / count});
        }
    }
    image_to_frame(image, host);
    return out;
}

TEST(PathBlurs, PerFrameTablesGiveTheSameBitsAsWorkingPerPixel)
{
    const TestFrame picture = test_picture(80, 50);
    // Spin Blur's picture spans tiles across and down, the last ones cut
    // short, with the centre off the middle.
    const TestFrame spin_picture = test_picture(300, 280);
    for (const float degrees : {8.0f, 37.5f, 90.0f}) {
        const float arc = degrees * 0.0174532942f;
        // The centre as the percentages give it (30 x 0.01 is not 0.3f).
        const float cx = 300.0f * (30.0f * 0.01f), cy = 280.0f * (85.0f * 0.01f);
        const TestFrame expected = path_blur_reference(spin_picture, [&](int32_t px, int32_t py, int32_t k,
                                                                         float& x, float& y) {
            const float dx = static_cast<float>(px) - cx, dy = static_cast<float>(py) - cy;
            // The count depends on the distance from the centre: at 8 degrees it runs from 1
            // beside the centre to about 31 in the far top-right corner, while at 90 degrees the
            // outer pixels are held at 48.
            const int32_t n = spin_blur_samples(std::sqrt(dx * dx + dy * dy), arc);
            if (k < 0) return n;
            // Spreads the samples evenly from -0.5 to 0.5 of the arc, both ends included: n = 5
            // gives -0.5, -0.25, 0, 0.25 and 0.5. A single sample needs its own case, since 0 / 0
            // would make the position NaN.
            const float t = n == 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(n - 1) - 0.5f;
            const float s = std::sin(t * arc), c = std::cos(t * arc);
            // A rotation about the centre. The brackets fix where rounding happens, with the
            // centre added to the dx term before the dy term joins, and must not be tidied up: a
            // regrouped sum can differ in its last bit.
            x = ((c * dx) + cx) - (s * dy);
            y = ((s * dx) + cy) + (c * dy);
            return n;
        });
        // Every instruction set: lane groups whose pixels share one count, or
        // span a ring edge, or many counts (near the centre at large angles).
        for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            const TestFrame out = rendered(effect::spin_blur.render, spin_picture, {degrees, 30, 85});
            hwy::SetSupportedTargetsForTest(0);
            EXPECT_EQ(out, expected) << degrees << " degrees, " << hwy::TargetName(target);
        }
    }
    // The three lengths give 6, 31 and 96 samples. At 400 the limit is reached and the samples lie
    // 400 / 95 = 4.2 pixels apart.
    for (const float length : {7.0f, 40.0f, 400.0f}) {
        const float angle = 30.0f * 0.0174532942f;
        const TestFrame expected = path_blur_reference(picture, [&](int32_t px, int32_t py, int32_t k, float& x,
                                                                    float& y) {
            const int32_t n = motion_blur_samples(length);
            // The n - 1 gaps between samples share the whole length, with 1 as the smallest
            // divisor so that a lone sample does not divide by zero. For 7 pixels there are 6
            // samples 1.4 apart, at offsets from -2.5 to 2.5 steps, reaching 3.5 pixels each way.
            const float m = static_cast<float>(n > 1 ? n - 1 : 1);
            const float o = static_cast<float>(k) - static_cast<float>(n - 1) * 0.5f;
            x = o * ((std::cos(angle) * length) / m) + static_cast<float>(px);
            y = o * ((std::sin(angle) * length) / m) + static_cast<float>(py);
            return n;
        });
        EXPECT_EQ(rendered(effect::motion_blur.render, picture, {length, 30}), expected) << length << " px";
    }
}

// ---- Pixel Stretch ------------------------------------------------------

// Which source pixel each output pixel must show for a line at `line` pulled
// in `direction` with amount 1: itself on the unchanged side.
void expect_stretched(const TestFrame& out, const TestFrame& in, int32_t direction, int32_t line,
                      const std::string& label)
{
    for (int32_t y = 0; y < in.height; ++y) {
        for (int32_t x = 0; x < in.width; ++x) {
            int32_t sx = x, sy = y;
            if (direction == 1 && x > line) sx = line;
            if (direction == 2 && x < line) sx = line;
            if (direction == 3 && y > line) sy = line;
            if (direction == 4 && y < line) sy = line;
            // ASSERT leaves only this helper at the first wrong pixel. Each case reports at most
            // one position, and the caller carries on with its next case.
            ASSERT_TRUE(same_pixel(out, x, y, in, sx, sy)) << label << " at " << x << "," << y;
        }
    }
}

TEST(PixelStretch, EachDirectionCopiesTheLineOverItsOwnSide)
{
    const TestFrame picture = numbered_frame(9, 7);
    struct Case {
        double direction_value;
        int32_t direction;
        int32_t line; // 50 % of 9 columns or of 7 rows
    };
    // Direction values are rounded and then held within 1 to 4: 2.5 becomes 3, 3.49 stays 3, 0
    // rises to 1 and 7 drops to 4. A value that is not a number ends at 1.
    for (const Case& c : {Case{1, 1, 4}, Case{2, 2, 4}, Case{3, 3, 3}, Case{4, 4, 3}, Case{0, 1, 4},
                          Case{2.5, 3, 3}, Case{3.49, 3, 3}, Case{7, 4, 3}, Case{nan_value, 1, 4}}) {
        expect_stretched(rendered(effect::pixel_stretch.render, picture, {50, c.direction_value, 100}), picture,
                         c.direction, c.line, "direction value " + std::to_string(c.direction_value));
    }
}

TEST(PixelStretch, LineIndexIsTruncatedAndKeptInsideThePicture)
{
    // 1920 columns make neighbouring line positions distinguishable at a fine step, and
    // numbered_frame still gives each column its own blue and green.
    const TestFrame wide = numbered_frame(1920, 2);
    struct Case {
        double position;
        int32_t line;
    };
    // The position is a share of the last index, not of the width: 1919 x 0.55 = 1055.45 gives
    // 1055 and 1919 x 0.56 = 1074.64 gives 1074, where 1920 would give 1075. This is also why 100
    // % lands on 1919 without clamping; values beyond the range are held at the ends and NaN reads
    // as 0.
    for (const Case& c : {Case{55, 1055}, Case{56, 1074}, Case{0, 0}, Case{100, 1919}, Case{-50, 0}, Case{250, 1919},
                          Case{-infinity, 0}, Case{1e30, 1919}, Case{nan_value, 0}}) {
        expect_stretched(rendered(effect::pixel_stretch.render, wide, {c.position, 1, 100}), wide, 1, c.line,
                         "position " + std::to_string(c.position));
    }
}

TEST(PixelStretch, AmountBlendsAndThinPicturesStayAsTheyAre)
{
    const TestFrame picture = test_picture(40, 30);
    EXPECT_EQ(rendered(effect::pixel_stretch.render, picture, {20, 1, 0}), picture);
    // Halfway between black and white.
    TestFrame halves = uniform_frame(4, 1, 0, 0, 0);
    halves.set(0, 0, 255, 255, 255, 255);
    // The line is column 0, which is white, and it is pulled to the right. Black pixel 3 blended
    // half and half with it gives 127.5, stored as 128.
    EXPECT_EQ(rendered(effect::pixel_stretch.render, halves, {0, 1, 50}).px(3, 0)[1], 128);
    // With one column the last index is 0, so every position means column 0 and no pixel lies to
    // its left or right for directions 1 and 2 to cover.
    const TestFrame column = test_picture(1, 30);
    for (double direction : {1.0, 2.0}) {
        for (double position : {0.0, 50.0, 100.0})
            EXPECT_EQ(rendered(effect::pixel_stretch.render, column, {position, direction, 100}), column);
    }
}

// ---- Tile Repeat --------------------------------------------------------

TEST(TileRepeat, TileCountsAreRoundedAndKeptWithinOneToTwelve)
{
    const TestFrame picture = test_picture(60, 48);
    struct Case {
        double value;
        double tiles;
    };
    // The count itself cannot be read from outside, so each odd value is rendered beside the whole
    // number it should become. Halves round up, 2.5 to 3, and NaN counts as the lower limit, 1.
    for (const Case& c : {Case{0, 1}, Case{2.5, 3}, Case{2.49, 2}, Case{20, 12}, Case{nan_value, 1}}) {
        EXPECT_EQ(rendered(effect::tile_repeat.render, picture, {c.value, c.value, 1, 0}),
                  rendered(effect::tile_repeat.render, picture, {c.tiles, c.tiles, 1, 0}))
            << c.value;
    }
}

TEST(TileRepeat, OneTileReadsHalfAPixelUpAndLeft)
{
    // The dot spreads over itself and its neighbours to the right and below, a quarter each.
    const TestFrame dot = dot_frame(16, 12, 5, 4);
    const TestFrame out = rendered(effect::tile_repeat.render, dot, {1, 1, 1, 0});
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            // Pixel x samples at x - 0.5, midway between two columns, and the same holds for rows.
            // The dot therefore has a weight of 0.5 x 0.5 in four pixels: 255 / 4 = 63.75, stored
            // as 64.
            const bool covered = (x == 5 || x == 6) && (y == 4 || y == 5);
            EXPECT_EQ(out.px(x, y)[2], covered ? 64 : 0) << x << "," << y;
        }
    }
}

TEST(TileRepeat, MirroredTilesMeetEdgeToEdgeAndPlainOnesRepeat)
{
    // Two by two tiles of 32 x 32 pixels.
    const TestFrame picture = test_picture(64, 64);
    const TestFrame mirrored = rendered(effect::tile_repeat.render, picture, {2, 2, 1, 0});
    const TestFrame plain = rendered(effect::tile_repeat.render, picture, {2, 2, 0, 0});
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            ASSERT_TRUE(same_pixel(plain, x, y, plain, x + 32, y + 32)) << x << "," << y;
            ASSERT_TRUE(same_pixel(plain, x, y, mirrored, x, y)) << x << "," << y;
            // The flipped copies turn about the tile border.
            if (x > 0) {
                ASSERT_TRUE(same_pixel(mirrored, 32 - x, y, mirrored, 32 + x, y)) << x << "," << y;
            }
            if (y > 0) {
                ASSERT_TRUE(same_pixel(mirrored, x, 32 - y, mirrored, x, 32 + y)) << x << "," << y;
            }
        }
    }
    // Shows that the mirror switch does something for this picture; if the picture were
    // symmetrical, the checks above could not tell the two modes apart.
    EXPECT_FALSE(same_pixel(plain, 40, 5, mirrored, 40, 5));
}

TEST(TileRepeat, GapBlackensHalfItsWidthEitherSideOfEveryBorder)
{
    // Two by two tiles of 32 x 24 on white, half transparent: a gap of 10 blackens
    // what lies within 5 pixels of a tile border and keeps alpha everywhere.
    const TestFrame white = uniform_frame(64, 48, 128, 128, 128, 128);
    const TestFrame out = rendered(effect::tile_repeat.render, white, {2, 2, 1, 10});
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // The distance to the nearest border, with the picture's own edges counted as borders
            // too. Column 27 is 5 away from 32 and stays, column 28 is 4 away and turns black, so
            // the band round the middle runs from 28 to 36.
            const int32_t border = std::min(std::min(x % 32, 32 - x % 32), std::min(y % 24, 24 - y % 24));
            const uint8_t expected = border < 5 ? 0 : 128;
            const uint8_t* p = out.px(x, y);
            ASSERT_EQ(p[0], expected) << x << "," << y;
            ASSERT_EQ(p[2], expected) << x << "," << y;
            ASSERT_EQ(p[3], 128) << x << "," << y;
        }
    }
}

// The rows are made from blends of the reduced copy kept from row to row, read
// in place: every byte must be the plain reading of the copy, pixel by pixel,
// also where the tiles do not divide the picture and at the copy's last row
// and column.
TEST(TileRepeat, EveryPixelIsThePlainSampleOfTheReducedCopy)
{
    struct Case {
        int32_t w, h, across, down;
        bool mirrored;
        float gap;
    };
    // 61 x 47 does not divide by 3, and 12 tiles across 9 pixels leave less than a pixel for each.
    // The last case is a single plain tile, where the copy is as large as the picture.
    const Case cases[] = {{61, 47, 3, 3, true, 0.0f}, {64, 48, 2, 5, false, 4.0f}, {37, 53, 4, 1, true, 7.0f},
                          {9, 20, 12, 2, true, 0.0f}, {50, 31, 1, 1, false, 0.0f}};
    for (const Case& c : cases) {
        const TestFrame picture = test_picture(c.w, c.h);
        TestFrame want = picture;
        const HostFrame host = want.host();
        // The copy has whole pixel sizes, cut down and at least 1: 61 / 3 gives 20, and 9 / 12
        // gives 0, raised to 1. It is taken before want is overwritten through the same host.
        const Image small = resize_area(image_from_frame(host), std::max(c.w / c.across, 1), std::max(c.h / c.down, 1));
        const float tw = static_cast<float>(c.w) / static_cast<float>(c.across);
        const float th = static_cast<float>(c.h) / static_cast<float>(c.down);
        Image plain(c.w, c.h);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                const float fx0 = static_cast<float>(x), fy0 = static_cast<float>(y);
                // The tile size is a fraction, 61 / 3 = 20.33, so the tile index comes from a
                // float division. The limit keeps it on the last tile should rounding reach the
                // tile count.
                const int32_t tx = std::min(static_cast<int32_t>(fx0 / tw), c.across - 1);
                const int32_t ty = std::min(static_cast<int32_t>(fy0 / th), c.down - 1);
                const float left = fx0 - tw * static_cast<float>(tx), top = fy0 - th * static_cast<float>(ty);
                float fx = left / tw, fy = top / th;
                if (c.mirrored && tx % 2 == 1) fx = 1.0f - fx;
                if (c.mirrored && ty % 2 == 1) fy = 1.0f - fy;
                // Maps the place within the tile to the copy. With 61 pixels, 3 mirrored tiles and
                // x = 21, left is 0.667 and fx is 0.033, flipped to 0.967; times the copy's 20
                // columns, less 0.5, it reads at 18.84.
                Rgba p = sample_bilinear(small, static_cast<float>(small.width) * fx - 0.5f,
                                         static_cast<float>(small.height) * fy - 0.5f);
                const float d = std::min(std::min(left, static_cast<float>(tx + 1) * tw - fx0),
                                         std::min(top, static_cast<float>(ty + 1) * th - fy0));
                // Only colour goes black, alpha stays. A pixel exactly half a gap from the border
                // is kept. The test for a gap above 0 matters because rounding may leave d a hair
                // below 0, which would blacken border pixels without any gap.
                if (c.gap > 0.0f && !(d >= c.gap * 0.5f)) p.r = p.g = p.b = 0.0f;
                plain.set(x, y, p);
            }
        image_to_frame(plain, host);
        EXPECT_EQ(rendered(effect::tile_repeat.render, picture,
                           {static_cast<double>(c.across), static_cast<double>(c.down), c.mirrored ? 1.0 : 0.0, c.gap}),
                  want)
            << c.w << "x" << c.h << ", " << c.across << " x " << c.down;
    }
}

// ---- All of them ---------------------------------------------------------

TEST(Distortions, SameBytesWithAnyThreadCountAtBusySettings)
{
    struct Case {
        RenderFn render;
        std::vector<double> values;
    };
    const Case cases[] = {
        {effect::heat_haze.render, {50, 15, 3, 80}},        {effect::water_ripple.render, {20, 70, 60, 12, -3, 100}},
        {effect::spin_blur.render, {90, 10, 80}},           {effect::motion_blur.render, {400, -35}},
        {effect::pixel_stretch.render, {63, 4, 70}},        {effect::tile_repeat.render, {5, 7, 1, 3}},
    };
    // 43 rows leave a remainder with 2, 3 and 7 threads, so an equal split by rows is impossible
    // for each of them.
    const TestFrame picture = test_picture(57, 43);
    for (const Case& c : cases) {
        TestFrame one = picture;
        // The single-threaded result is the reference. Rendering happens in place, so each thread
        // count starts from a fresh copy of the picture; a failed status stops the test, since
        // comparing its bytes would mean nothing.
        ASSERT_EQ(render_with_threads(c.render, one, c.values, at_time(2.25), 1), 0);
        for (int threads : {2, 3, 7}) {
            TestFrame many = picture;
            ASSERT_EQ(render_with_threads(c.render, many, c.values, at_time(2.25), threads), 0);
            EXPECT_EQ(many, one) << threads << " threads";
        }
    }
}

} // namespace
} // namespace brimbox
