// The film looks: worked colours, the controls that turn a look off, and the
// handling of premultiplied pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "effects/looks/looks.h"
#include "plugin/descriptors.h"
#include "support/frames.h"

namespace brimbox {
namespace {

using testing_support::render_frame;
using testing_support::test_picture;
using testing_support::TestFrame;
using testing_support::uniform_frame;

struct Look {
    const char* name;
    RenderFn render;
    int param_count;
    int amount_index; // the control that turns the look off at 0
};

const Look looks[] = {
    {"split_toning", effect::split_toning.render, 4, 2},
    {"technicolor", effect::technicolor.render, 2, 0},
    {"day_for_night", effect::day_for_night.render, 3, 0},
    {"film_print", effect::film_print.render, 3, 0},
};

// Expected colours are the hand-worked values x 255, rounded. Inputs of 0 and
// 255 are exact, so those bytes must match exactly; a grey byte such as 128 is
// only near the worked 0.5, so it is given one step of slack.
struct WorkedCase {
    const char* what;
    RenderFn render;
    std::vector<double> values; // empty: built-in defaults
    int32_t width, height, x, y;
    uint8_t in_r, in_g, in_b;
    uint8_t r, g, b;
    int slack;
};

TEST(Looks, WorkedColoursThroughTheRenderEntries)
{
    const WorkedCase cases[] = {
        // Split toning: the shadow tint (0, 0.4167, 1) less its luma lifts black towards blue.
        {"split black", effect::split_toning.render, {}, 1, 1, 0, 0, 0, 0, 0, 0, 1, 12, 0},
        {"split white", effect::split_toning.render, {}, 1, 1, 0, 0, 255, 255, 255, 255, 254, 243, 0},
        {"split mid grey", effect::split_toning.render, {}, 1, 1, 0, 0, 128, 128, 128, 127, 128, 127, 1},
        // Balance -100 puts mid grey wholly in the shadows: t = 0.18, shadow offset only.
        {"split grey balanced down", effect::split_toning.render, {215, 38, 40, -100}, 1, 1, 0, 0, 128, 128, 128, 111,
         130, 157, 0},
        // Technicolor: greys keep their hue and go through the S-curve.
        {"techni dark grey", effect::technicolor.render, {100, 100}, 1, 1, 0, 0, 64, 64, 64, 32, 32, 32, 1},
        {"techni light grey", effect::technicolor.render, {100, 100}, 1, 1, 0, 0, 191, 191, 191, 223, 223, 223, 1},
        {"techni pure red", effect::technicolor.render, {100, 0}, 1, 1, 0, 0, 255, 0, 0, 255, 0, 0, 0},
        // Colour (0.4, 0.6, 0.8), punch 0: the clamped dye records (0.24, 0.596, 0.972).
        {"techni dye records", effect::technicolor.render, {100, 0}, 1, 1, 0, 0, 102, 153, 204, 61, 152, 248, 0},
        // Day for night: white is a bright light, half kept by default.
        {"night white centre", effect::day_for_night.render, {}, 100, 100, 50, 50, 255, 255, 255, 171, 179, 189, 0},
        {"night white corner", effect::day_for_night.render, {}, 100, 100, 0, 0, 255, 255, 255, 160, 165, 171, 0},
        // Half-way along the darkening ramp: v = 0.506, edge factor 0.822.
        {"night white near top", effect::day_for_night.render, {}, 100, 100, 50, 2, 255, 255, 255, 165, 172, 180, 0},
        {"night white near centre", effect::day_for_night.render, {}, 100, 100, 65, 50, 255, 255, 255, 171, 179, 189,
         0},
        // On a wide frame the top middle lies within 0.35 of the half-diagonal: no darkening.
        {"night wide top middle", effect::day_for_night.render, {}, 200, 50, 100, 0, 255, 255, 255, 171, 179, 189, 0},
        {"night wide corner", effect::day_for_night.render, {}, 200, 50, 0, 0, 255, 255, 255, 160, 165, 171, 0},
        {"night grey plain", effect::day_for_night.render, {100, 0, 0}, 100, 100, 50, 50, 128, 128, 128, 37, 37, 37, 1},
        // A light grey of luma 0.878 keeps about a quarter of its day colour.
        {"night light grey", effect::day_for_night.render, {}, 100, 100, 50, 50, 224, 224, 224, 117, 127, 139, 0},
        // Green keeps 38 % of its distance from grey, then takes the moonlight tint.
        {"night green", effect::day_for_night.render, {100, 60, 0}, 100, 100, 50, 50, 0, 255, 0, 29, 66, 44, 0},
        {"night black", effect::day_for_night.render, {}, 100, 100, 50, 50, 0, 0, 0, 0, 0, 0, 0},
        // Film print: lifted blacks cooled by warmth, white brought under 1 and warmed.
        {"film black", effect::film_print.render, {}, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 0},
        {"film white", effect::film_print.render, {}, 1, 1, 0, 0, 255, 255, 255, 250, 249, 246, 0},
    };
    for (const WorkedCase& c : cases) {
        TestFrame frame = uniform_frame(c.width, c.height, c.in_b, c.in_g, c.in_r);
        ASSERT_EQ(render_frame(c.render, frame, c.values), 0) << c.what;
        const uint8_t* p = frame.px(c.x, c.y);
        EXPECT_LE(std::abs(p[2] - c.r), c.slack) << c.what << ": red " << int(p[2]);
        EXPECT_LE(std::abs(p[1] - c.g), c.slack) << c.what << ": green " << int(p[1]);
        EXPECT_LE(std::abs(p[0] - c.b), c.slack) << c.what << ": blue " << int(p[0]);
        EXPECT_EQ(p[3], 255) << c.what;
    }
}

TEST(Looks, FilmPrintToneWorkedColours)
{
    struct Case {
        const char* what;
        float in, density, warmth, amount;
        Rgb out;
        float tolerance; // half a unit in the last worked digit
    };
    const Case cases[] = {
        {"black", 0.0f, 0.5f, 0.3f, 0.75f, {0.00157f, 0.00662f, 0.00941f}, 5e-6f},
        {"white", 1.0f, 0.5f, 0.3f, 0.75f, {0.98175f, 0.97573f, 0.96406f}, 5e-6f},
        {"mid grey", 0.5f, 0.5f, 0.3f, 0.75f, {0.54411f, 0.54249f, 0.53480f}, 5e-6f},
        {"tone only", 0.5f, 0.0f, 0.0f, 1.0f, {0.56427f, 0.56427f, 0.56427f}, 5e-6f},
        {"amount 0", 0.3f, 0.9f, 1.0f, 0.0f, {0.3f, 0.3f, 0.3f}, 0.0f},
    };
    for (const Case& c : cases) {
        Rgb colour{c.in, c.in, c.in};
        film_print_tone(colour, c.density, c.warmth, c.amount);
        EXPECT_NEAR(colour.r, c.out.r, c.tolerance) << c.what;
        EXPECT_NEAR(colour.g, c.out.g, c.tolerance) << c.what;
        EXPECT_NEAR(colour.b, c.out.b, c.tolerance) << c.what;
    }
}

// Every other control is set far from its default, so that only the amount
// (or strength) can be what keeps the picture as it was.
TEST(Looks, AmountZeroGivesTheFrameBack)
{
    for (const Look& look : looks) {
        std::vector<double> values(look.param_count, 100.0);
        values[look.amount_index] = 0.0;
        TestFrame frame = test_picture(64, 40, 4);
        const TestFrame before = frame;
        ASSERT_EQ(render_frame(look.render, frame, values), 0) << look.name;
        EXPECT_EQ(frame.bytes, before.bytes) << look.name;
    }
}

TEST(Looks, AlphaIsKeptAndColourIsWorkedUnpremultiplied)
{
    for (const Look& look : looks) {
        TestFrame picture = test_picture(64, 40);
        const TestFrame before = picture;
        ASSERT_EQ(render_frame(look.render, picture), 0) << look.name;
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x)
                ASSERT_EQ(picture.px(x, y)[3], before.px(x, y)[3]) << look.name << " at " << x << ", " << y;

        // A fifth-opaque pixel of straight colour (200, 150, 50) must come out as
        // a fifth of what the opaque pixel becomes, not be graded as a dark colour.
        TestFrame opaque = uniform_frame(9, 9, 50, 150, 200, 255);
        TestFrame faint = uniform_frame(9, 9, 10, 30, 40, 51);
        ASSERT_EQ(render_frame(look.render, opaque), 0);
        ASSERT_EQ(render_frame(look.render, faint), 0);
        for (int channel = 0; channel < 3; ++channel) {
            const double expected = opaque.px(4, 4)[channel] / 5.0;
            EXPECT_NEAR(faint.px(4, 4)[channel], expected, 1.0) << look.name << " channel " << channel;
        }
        EXPECT_EQ(faint.px(4, 4)[3], 51) << look.name;
    }
}

} // namespace
} // namespace brimbox
