// The paintings family: the smoothing and edge helpers, and what each effect
// promises about its parameters.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/paint/painting_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"
#include "support/frames.h"

namespace brimbox {
namespace {

using testing_support::render_frame;
using testing_support::test_picture;
using testing_support::TestFrame;
using testing_support::uniform_frame;

Image uniform_image(int32_t w, int32_t h, Rgba c)
{
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) image.set(x, y, c);
    return image;
}

// A channel quantised to 1/255 steps, as the smoothing tables see it.
float quantised(float v) { return static_cast<float>(static_cast<int32_t>(v * 255.0f + 0.5f)) / 255.0f; }

// Largest difference between the bytes of two frames of the same size.
int max_byte_difference(const TestFrame& a, const TestFrame& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) worst = std::max(worst, std::abs(a.bytes[i] - b.bytes[i]));
    return worst;
}

TestFrame rendered(RenderFn render, TestFrame frame, const std::vector<double>& values, double scale = 1.0)
{
    EXPECT_EQ(render_frame(render, frame, values, RenderContext{scale, 0.0, 0.0}), 0);
    return frame;
}

// Red, green and blue bytes of one pixel.
struct Bytes {
    int r, g, b;
};

Bytes colour_at(const TestFrame& f, int32_t x, int32_t y)
{
    const uint8_t* p = f.px(x, y);
    return {p[2], p[1], p[0]};
}

// ---------------------------------------------------------------------------
// kuwahara_smooth

TEST(KuwaharaSmooth, RadiusBelowOneLeavesThePictureUntouched)
{
    const Image picture = image_from_frame(test_picture(20, 12).host());
    for (int32_t radius : {0, -1, -2147483647 - 1}) {
        Image image = picture;
        kuwahara_smooth(image, radius);
        for (size_t i = 0; i < image.data.size(); ++i) ASSERT_EQ(image.data[i], picture.data[i]) << radius;
    }
}

TEST(KuwaharaSmooth, FlatPicturesComeBackQuantisedAndLimitedToAlpha)
{
    struct Case {
        int32_t w, h;
        Rgba colour;
        int32_t radius;
    };
    const Case cases[] = {
        {1, 1, {0.3f, 0.6f, 0.9f, 1.0f}, 4},          // all quadrants are the one pixel
        {1, 1, {0.3f, 0.6f, 0.9f, 0.5f}, 1},          // colour above alpha is limited to it
        {9, 7, {0.123f, 0.456f, 0.789f, 1.0f}, 3},    // every quadrant has variance 0
        {9, 7, {0.2f, 0.2f, 0.2f, 0.0f}, 2},          // transparent pixels get colour 0
        {5, 4, {0.5f, 0.25f, 0.75f, 1.0f}, 1000000},  // radius far beyond the picture
    };
    for (const Case& c : cases) {
        Image image = uniform_image(c.w, c.h, c.colour);
        kuwahara_smooth(image, c.radius);
        const float want[3] = {std::min(quantised(c.colour.r), c.colour.a),
                               std::min(quantised(c.colour.g), c.colour.a),
                               std::min(quantised(c.colour.b), c.colour.a)};
        for (int32_t y = 0; y < c.h; ++y) {
            for (int32_t x = 0; x < c.w; ++x) {
                const Rgba got = image.at(x, y);
                EXPECT_NEAR(got.r, want[0], 1e-6f) << c.w << "x" << c.h << " at " << x << "," << y;
                EXPECT_NEAR(got.g, want[1], 1e-6f);
                EXPECT_NEAR(got.b, want[2], 1e-6f);
                EXPECT_EQ(got.a, c.colour.a);
            }
        }
    }
}

// Left half one flat colour, right half another, split between columns 5 and 6.
Image two_halves(Rgba left, Rgba right)
{
    Image image(12, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 12; ++x) image.set(x, y, x < 6 ? left : right);
    return image;
}

TEST(KuwaharaSmooth, StepBetweenDifferentLumasStaysSharp)
{
    const Rgba dark{0.1f, 0.2f, 0.3f, 1.0f};
    const Rgba light{0.9f, 0.8f, 0.7f, 1.0f};
    Image image = two_halves(dark, light);
    kuwahara_smooth(image, 3);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const Rgba want = x < 6 ? dark : light;
            EXPECT_NEAR(image.at(x, y).r, quantised(want.r), 1e-6f) << x;
            EXPECT_NEAR(image.at(x, y).b, quantised(want.b), 1e-6f) << x;
        }
    }
}

TEST(KuwaharaSmooth, ColoursOfEqualQuantisedLumaBlendAcrossTheirBoundary)
{
    // Luma 0.2126 x 0.67 and 0.7152 x 0.2 both quantise to 36: every quadrant
    // is calm, all four weigh the same, and the boundary pixels mix.
    const Rgba red{0.67f, 0.0f, 0.0f, 1.0f};
    const Rgba green{0.0f, 0.2f, 0.0f, 1.0f};
    Image image = two_halves(red, green);
    kuwahara_smooth(image, 2);
    const float qr = quantised(red.r), qg = quantised(green.g);
    // Column 5: two quadrants all red, two covering one red and two green columns.
    EXPECT_NEAR(image.at(5, 3).r, qr * (2.0f / 3.0f), 1e-5f);
    EXPECT_NEAR(image.at(5, 3).g, qg * (1.0f / 3.0f), 1e-5f);
    EXPECT_NEAR(image.at(6, 3).r, qr * (1.0f / 3.0f), 1e-5f);
    EXPECT_NEAR(image.at(6, 3).g, qg * (2.0f / 3.0f), 1e-5f);
    // Three columns from the boundary no quadrant reaches across.
    EXPECT_NEAR(image.at(2, 3).r, qr, 1e-6f);
    EXPECT_EQ(image.at(2, 3).g, 0.0f);
    EXPECT_NEAR(image.at(9, 3).g, qg, 1e-6f);
    EXPECT_EQ(image.at(9, 3).r, 0.0f);
}

TEST(KuwaharaSmooth, WideTablesGiveTheSameResult)
{
    const Image picture = image_from_frame(test_picture(64, 40).host());
    Image narrow = picture;
    Image wide = picture;
    kuwahara_smooth_with<uint32_t>(narrow, 5);
    kuwahara_smooth_with<uint64_t>(wide, 5);
    for (size_t i = 0; i < narrow.data.size(); ++i) ASSERT_EQ(narrow.data[i], wide.data[i]) << i;
}

// The fast form against the summed-area tables it stands for, bit for bit, on
// every instruction set: borders, single rows and columns, radii up to and far
// beyond the picture (windows of many binary patterns), random colour and
// alpha (some beyond 0..1), and white under the largest rectangle the fast
// form sums (181 x 181).
TEST(KuwaharaSmooth, FastFormGivesTheTablesBits)
{
    struct Case {
        int32_t w, h, radius;
        bool white;
    };
    const Case cases[] = {{1, 1, 1, false},     {1, 40, 3, false},    {37, 1, 5, false},   {29, 17, 1, false},
                          {29, 17, 2, false},   {29, 17, 7, false},   {29, 17, 16, false}, {29, 17, 29, false},
                          {29, 17, 500, false}, {64, 48, 7, false},   {123, 45, 30, false}, {200, 3, 9, false},
                          {60, 40, 11, false},  {60, 40, 12, false},  {60, 40, 14, false}, {60, 40, 20, false},
                          {190, 185, 180, true}};
    for (const Case& c : cases) {
        Image picture(c.w, c.h);
        uint32_t seed = 12345u + static_cast<uint32_t>(c.w * 31 + c.h);
        for (size_t i = 0; i < picture.data.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            picture.data[i] = c.white ? 1.0f : static_cast<float>(seed >> 8) * 0x1p-24f * 1.2f - 0.1f;
        }
        Image tables = picture;
        kuwahara_smooth_with<uint64_t>(tables, c.radius);
        for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            Image fast = picture;
            kuwahara_smooth(fast, c.radius);
            hwy::SetSupportedTargetsForTest(0);
            for (size_t i = 0; i < fast.data.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(fast.data[i]), std::bit_cast<uint32_t>(tables.data[i]))
                    << hwy::TargetName(target) << ": " << c.w << "x" << c.h << " radius " << c.radius
                    << " at float " << i;
        }
    }
}

// Several radii in turn, each fast pass quantising for the next, give the bits
// of one smoothing after the other, also where a pass takes the tables (a
// rectangle beyond 181 x 181) or does nothing (radius 0).
TEST(KuwaharaSmooth, PassesInTurnGiveTheBitsOfOneAfterTheOther)
{
    const Image picture = image_from_frame(test_picture(190, 185).host());
    const std::vector<std::vector<int32_t>> cases = {{7, 3}, {5, 200}, {200, 5}, {3, 0, 2}, {1, 1, 1}};
    for (const auto& radii : cases) {
        Image in_turn = picture;
        kuwahara_smooth(in_turn, radii, [&](int32_t y) { in_turn.row(y)[0] += 1.0f; });
        Image one_by_one = picture;
        for (int32_t radius : radii) kuwahara_smooth_with<uint64_t>(one_by_one, radius);
        for (int32_t y = 0; y < one_by_one.height; ++y) one_by_one.row(y)[0] += 1.0f; // what finish did
        for (size_t i = 0; i < in_turn.data.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(in_turn.data[i]), std::bit_cast<uint32_t>(one_by_one.data[i]))
                << radii[0] << "," << radii[1] << " at float " << i;
    }
}

// ---------------------------------------------------------------------------
// edge_magnitude

TEST(EdgeMagnitude, SobelOfFlatAndSteppedPictures)
{
    struct Case {
        const char* name;
        bool vertical_step; // otherwise horizontal
        bool flat;
    };
    const Case cases[] = {{"flat", true, true}, {"vertical step", true, false}, {"horizontal step", false, false}};
    const Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
    for (const Case& c : cases) {
        Image image(8, 8);
        // The step lies between index 3 and 4 along the stepping direction.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                image.set(x, y, c.flat || (c.vertical_step ? x : y) < 4 ? (c.flat ? white : black) : white);
        const FloatBuffer edges = edge_magnitude(image);
        ASSERT_EQ(edges.size(), 64u);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const int32_t across = c.vertical_step ? x : y;
                const float want = !c.flat && (across == 3 || across == 4) ? 4.0f : 0.0f;
                EXPECT_EQ(edges[static_cast<size_t>(y * 8 + x)], want) << c.name << " at " << x << "," << y;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Oil Paint

TEST(OilPaint, BrushSizeGivesTheTwoSmoothingRadii)
{
    struct Case {
        double brush, scale;
        int32_t first, second;
    };
    const Case cases[] = {
        {7, 1, 7, 3}, {2, 1, 2, 1}, {3, 1, 3, 1},
        {2.5, 1, 3, 1},  // halves round away from zero
        {2, 0.2, 1, 1},  // rounds to 0: raised to 1
        {2, -1, 1, 1},   // negative: raised to 1
        {8, 1.5, 12, 6},
    };
    const TestFrame picture = test_picture(48, 32);
    for (const Case& c : cases) {
        // Vividness 0 leaves the smoothed colours as they are (up to float rounding).
        const TestFrame got = rendered(effect::oil_paint.render, picture, {c.brush, 0.0}, c.scale);
        Image image = image_from_frame(TestFrame(picture).host());
        kuwahara_smooth(image, c.first);
        kuwahara_smooth(image, c.second);
        TestFrame want = picture;
        image_to_frame(image, want.host());
        EXPECT_LE(max_byte_difference(got, want), 1) << c.brush << " at scale " << c.scale;
    }
}

TEST(OilPaint, VividnessPushesColourFromGreyAndKeepsGreys)
{
    const TestFrame greyish = uniform_frame(9, 9, 100, 120, 140);
    const TestFrame grey = uniform_frame(9, 9, 90, 90, 90);
    const Bytes plain = colour_at(rendered(effect::oil_paint.render, greyish, {3, 0}), 4, 4);
    const Bytes vivid = colour_at(rendered(effect::oil_paint.render, greyish, {3, 100}), 4, 4);
    EXPECT_GT(vivid.r, plain.r);
    EXPECT_LT(vivid.b, plain.b);
    EXPECT_EQ(rendered(effect::oil_paint.render, grey, {3, 100}), grey);
}

// ---------------------------------------------------------------------------
// Watercolor

TEST(Watercolor, FlatColoursAreWashedAndPaperZeroHasNoGrain)
{
    struct Case {
        uint8_t byte;
        double scale;
        int want; // every colour byte, no outline (flat) and no grain (paper 0)
    };
    const Case cases[] = {
        {0, 1.0, 36},    // black becomes 0.14
        {0, 3.7, 36},    // whatever the scale of the noise
        {255, 1.0, 255}, // white stays white
        {128, 0.5, 146}, // 0.502 -> 0.86 x 0.502 + 0.14
    };
    for (const Case& c : cases) {
        const TestFrame got =
            rendered(effect::watercolor.render, uniform_frame(40, 30, c.byte, c.byte, c.byte), {5, 100, 0}, c.scale);
        for (int32_t y = 0; y < got.height; ++y)
            for (int32_t x = 0; x < got.width; ++x) {
                const Bytes b = colour_at(got, x, y);
                ASSERT_TRUE(b.r == c.want && b.g == c.want && b.b == c.want)
                    << int{c.byte} << " at scale " << c.scale << ": " << b.r << " at " << x << "," << y;
            }
    }
}

TEST(Watercolor, PaperGrainVariesWithPositionOnly)
{
    const TestFrame flat = uniform_frame(40, 30, 128, 128, 128);
    const TestFrame grained = rendered(effect::watercolor.render, flat, {5, 50, 100});
    int lowest = 255, highest = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            lowest = std::min(lowest, colour_at(grained, x, y).r);
            highest = std::max(highest, colour_at(grained, x, y).r);
        }
    EXPECT_LT(lowest, highest);
    // Another picture of the same flat colour: the same paper.
    EXPECT_EQ(rendered(effect::watercolor.render, flat, {5, 50, 100}), grained);
}

TEST(Watercolor, EdgesDarkenOnlyWhereTheWashesMeet)
{
    TestFrame halves = uniform_frame(40, 20, 0, 0, 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 20; x < 40; ++x) halves.set(x, y, 255, 255, 255, 255);
    const TestFrame none = rendered(effect::watercolor.render, halves, {3, 0, 0});
    const TestFrame full = rendered(effect::watercolor.render, halves, {3, 100, 0});
    EXPECT_LT(colour_at(full, 20, 10).r, colour_at(none, 20, 10).r - 40);
    EXPECT_EQ(colour_at(full, 5, 10).r, colour_at(none, 5, 10).r);
    EXPECT_EQ(colour_at(full, 35, 10).r, colour_at(none, 35, 10).r);
}

// ---------------------------------------------------------------------------
// Crystallize

TEST(Crystallize, FacetsAreAtLeastThreePixels)
{
    const TestFrame picture = test_picture(64, 40);
    const TestFrame three = rendered(effect::crystallize.render, picture, {3, 35, 1});
    EXPECT_EQ(rendered(effect::crystallize.render, picture, {8, 35, 1}, 0.25), three);
    EXPECT_EQ(rendered(effect::crystallize.render, picture, {1, 35, 1}), three);
    EXPECT_EQ(rendered(effect::crystallize.render, picture, {std::nan(""), 35, 1}), three);
    EXPECT_NE(rendered(effect::crystallize.render, picture, {4, 35, 1}), three);
}

TEST(Crystallize, LeadLinesRunFromNoneToBlack)
{
    const TestFrame flat = uniform_frame(64, 40, 40, 160, 220);
    EXPECT_EQ(rendered(effect::crystallize.render, flat, {12, 0, 1}), flat);
    const TestFrame leaded = rendered(effect::crystallize.render, flat, {12, 100, 1});
    int black = 0, unchanged = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const Bytes b = colour_at(leaded, x, y);
            black += b.r == 0 && b.g == 0 && b.b == 0;
            unchanged += b.r == 220 && b.g == 160 && b.b == 40;
            ASSERT_EQ(leaded.px(x, y)[3], 255);
        }
    EXPECT_GT(black, 0);
    EXPECT_GT(unchanged, 64 * 40 / 2);
}

TEST(Crystallize, PatternNumberMovesTheFacets)
{
    const TestFrame picture = test_picture(64, 40);
    const TestFrame one = rendered(effect::crystallize.render, picture, {10, 35, 1});
    EXPECT_EQ(rendered(effect::crystallize.render, picture, {10, 35, 1.4}), one);
    EXPECT_NE(rendered(effect::crystallize.render, picture, {10, 35, 2}), one);
}

// ---------------------------------------------------------------------------
// Frosted Glass

TEST(FrostedGlass, AmountZeroLeavesThePicture)
{
    const TestFrame picture = test_picture(50, 30);
    for (double grain : {1.0, 3.0, 30.0})
        EXPECT_EQ(rendered(effect::frosted_glass.render, picture, {0, grain}), picture);
}

TEST(FrostedGlass, GrainIsAtLeastHalfAPixel)
{
    const TestFrame picture = test_picture(50, 30);
    // amount 2 px and grain 0.5 px in each of these.
    const TestFrame half = rendered(effect::frosted_glass.render, picture, {2, 0.5});
    EXPECT_EQ(rendered(effect::frosted_glass.render, picture, {8, 1}, 0.25), half);
    EXPECT_EQ(rendered(effect::frosted_glass.render, picture, {2, 0.1}), half);
    EXPECT_EQ(rendered(effect::frosted_glass.render, picture, {2, std::nan("")}), half);
    EXPECT_NE(rendered(effect::frosted_glass.render, picture, {2, 1}), half);
}

// Frosted Glass worked out pixel by pixel on the working image, as written
// down for it, against the effect on every instruction set: a picture wide
// and tall enough at the largest amount to be made in several strips of
// columns, band by band.
TEST(FrostedGlass, StripsGiveTheBitsOfWholeRows)
{
    const TestFrame picture = test_picture(700, 90, 8);
    const float amount = 80.0f, grain = 3.0f;
    TestFrame expected = picture;
    const HostFrame host = expected.host();
    const Image source = image_from_frame(host);
    Image image = source;
    std::vector<float> columns(static_cast<size_t>(picture.width));
    for (int32_t x = 0; x < picture.width; ++x) columns[static_cast<size_t>(x)] = static_cast<float>(x) / grain;
    NoiseRows across = NoiseRows::value(columns, 5), down = NoiseRows::value(columns, 71);
    std::vector<float> nx(columns.size()), ny(columns.size());
    for (int32_t y = 0; y < picture.height; ++y) {
        const float fy = static_cast<float>(y);
        across.row(fy / grain, nx.data());
        down.row(fy / grain, ny.data());
        for (int32_t x = 0; x < picture.width; ++x) {
            const float sx = (nx[static_cast<size_t>(x)] + nx[static_cast<size_t>(x)] - 1.0f) * amount +
                             static_cast<float>(x);
            const float sy = (ny[static_cast<size_t>(x)] + ny[static_cast<size_t>(x)] - 1.0f) * amount + fy;
            image.set(x, y, sample_bilinear(source, sx, sy));
        }
    }
    image_to_frame(image, host);
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        const TestFrame out = rendered(effect::frosted_glass.render, picture, {amount, grain});
        hwy::SetSupportedTargetsForTest(0);
        EXPECT_EQ(out, expected) << hwy::TargetName(target);
    }
}

// ---------------------------------------------------------------------------
// Blueprint

TEST(Blueprint, GridNeedsFourPixels)
{
    struct Case {
        double grid, scale;
        bool drawn;
    };
    const Case cases[] = {{2, 1, false}, {3.9, 1, false}, {8, 0.45, false}, {4, 1, true}, {10, 0.5, true}};
    const TestFrame flat = uniform_frame(60, 40, 90, 90, 90);
    for (const Case& c : cases) {
        const TestFrame plain = rendered(effect::blueprint.render, flat, {60, 0, 216}, c.scale);
        const TestFrame got = rendered(effect::blueprint.render, flat, {60, c.grid, 216}, c.scale);
        EXPECT_EQ(got != plain, c.drawn) << c.grid << " at scale " << c.scale;
    }
}

TEST(Blueprint, FlatPictureIsPaperAndEdgesBecomeLines)
{
    TestFrame halves = uniform_frame(60, 30, 0, 0, 0);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 30; x < 60; ++x) halves.set(x, y, 255, 255, 255, 255);
    const TestFrame got = rendered(effect::blueprint.render, halves, {100, 0, 216});
    // Far from the edge, on either side: blue paper, whatever the picture's colour.
    for (int32_t x : {5, 55}) {
        const Bytes paper = colour_at(got, x, 15);
        EXPECT_GT(paper.b, paper.r + 60) << x;
        EXPECT_LT(paper.b, 200) << x;
    }
    // On the edge: the near-white line colour 0.96.
    const Bytes line = colour_at(got, 30, 15);
    EXPECT_EQ(line.r, 245);
    EXPECT_EQ(line.b, 245);
}

// ---------------------------------------------------------------------------
// Engraving

// On one and two threads, pictures larger than a blur band are engraved or
// drawn row by row as the blur finishes them; on three the rows follow the
// whole blur. Both must give the same bytes, also at a pixel scale where
// Blueprint's blur has no pass at all.
TEST(BlurThenRows, RowsDrawnWithinTheBlurGiveTheBytesOfRowsAfterIt)
{
    const RenderContext contexts[] = {{1.0, 0.0, 0.0}, {0.3, 0.0, 0.0}};
    for (const EffectDesc* effect : {&effect::engraving, &effect::blueprint})
        for (const RenderContext& ctx : contexts) {
            std::vector<double> values;
            for (int32_t i = 0; i < effect->param_count; ++i) values.push_back(effect->params[i].default_value);
            TestFrame whole_blur = test_picture(1200, 240, 12); // 4.6 MB as floats
            ASSERT_EQ(testing_support::render_with_threads(effect->render, whole_blur, values, ctx, 3), 0);
            for (int threads : {1, 2}) {
                TestFrame within = test_picture(1200, 240, 12);
                ASSERT_EQ(testing_support::render_with_threads(effect->render, within, values, ctx, threads), 0);
                EXPECT_EQ(within.bytes, whole_blur.bytes) << effect->id << " scale " << ctx.scale << ", " << threads;
            }
        }
}

TEST(Engraving, TonesBecomeInkAndPaper)
{
    // Angle 0 and spacing 8: vertical lines centred on x = 4 (mod 8), horizontal
    // cross lines centred on y = 4 (mod 8).
    struct Case {
        const char* what;
        uint8_t tone;
        double sepia;
        int32_t x, y;
        Bytes want;
    };
    const Case cases[] = {
        {"white between lines is paper", 255, 0, 0, 0, {247, 247, 247}},
        {"white on a line is half ink", 255, 0, 4, 0, {131, 131, 133}},
        {"white on a cross line is half ink", 255, 0, 0, 4, {131, 131, 133}},
        {"sepia paper", 255, 100, 0, 0, {245, 232, 204}},
        {"black is ink", 0, 0, 1, 1, {15, 15, 18}},
        {"black is ink on the lines", 0, 0, 4, 0, {15, 15, 18}},
        {"sepia ink", 0, 100, 2, 3, {51, 28, 13}},
        // Where the gaps of both families meet, the darkest tone still shows
        // a dot of half ink.
        {"black where both families leave a gap", 0, 0, 0, 0, {131, 131, 133}},
    };
    for (const Case& c : cases) {
        const TestFrame got =
            rendered(effect::engraving.render, uniform_frame(24, 24, c.tone, c.tone, c.tone), {8, 0, 60, c.sepia});
        const Bytes b = colour_at(got, c.x, c.y);
        EXPECT_TRUE(b.r == c.want.r && b.g == c.want.g && b.b == c.want.b)
            << c.what << ": " << b.r << "," << b.g << "," << b.b;
    }
}

TEST(Engraving, SpacingIsAtLeastTwoPixels)
{
    const TestFrame picture = test_picture(50, 30);
    const TestFrame two = rendered(effect::engraving.render, picture, {2, 35, 60, 40});
    EXPECT_EQ(rendered(effect::engraving.render, picture, {3, 35, 60, 40}, 0.5), two);
    EXPECT_EQ(rendered(effect::engraving.render, picture, {std::nan(""), 35, 60, 40}), two);
    EXPECT_NE(rendered(effect::engraving.render, picture, {3, 35, 60, 40}), two);
}

// ---------------------------------------------------------------------------
// Pop Art

TEST(PopArt, PanelsReadEveryNthPixel)
{
    // Ten columns, each with its own alpha: the result's alpha tells which
    // source column a pixel read.
    TestFrame frame(10, 1);
    for (int32_t x = 0; x < 10; ++x) frame.set(x, 0, 0, 0, 0, static_cast<uint8_t>(10 + 20 * x));
    const TestFrame got = rendered(effect::pop_art.render, frame, {330, 3, 70});
    const int32_t source_column[10] = {0, 3, 6, 9, 2, 5, 8, 1, 4, 7};
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(got.px(x, 0)[3], 10 + 20 * source_column[x]) << x;
}

TEST(PopArt, PanelCountIsClampedToOneToThree)
{
    struct Case {
        double asked;
        double same_as;
    };
    const Case cases[] = {{0, 1}, {-5, 1}, {std::nan(""), 1}, {7, 3}, {1e30, 3}, {2.4, 2}, {2.5, 3}};
    const TestFrame picture = test_picture(30, 21);
    for (const Case& c : cases)
        EXPECT_EQ(rendered(effect::pop_art.render, picture, {330, c.asked, 70}),
                  rendered(effect::pop_art.render, picture, {330, c.same_as, 70}))
            << c.asked;
}

TEST(PopArt, EachPanelHasItsOwnColoursAndOnePanelIsThePicture)
{
    const TestFrame flat = uniform_frame(30, 30, 128, 128, 128);
    const TestFrame one = rendered(effect::pop_art.render, flat, {330, 1, 70});
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(colour_at(one, x, y).r, colour_at(one, 0, 0).r);
    const TestFrame nine = rendered(effect::pop_art.render, flat, {330, 3, 70});
    // Panel 0 keeps the base hue; its neighbours turn the wheel further.
    EXPECT_EQ(colour_at(nine, 0, 0).r, colour_at(one, 0, 0).r);
    EXPECT_NE(colour_at(nine, 15, 0).g, colour_at(nine, 0, 0).g);
    EXPECT_NE(colour_at(nine, 0, 15).g, colour_at(nine, 0, 0).g);
}

} // namespace
} // namespace brimbox
