// The glitch and retro screens: Pixel Sort, JPEG Crush, Hologram, TV Roll,
// Retro Dither and ASCII Art, through their render entries and the few pieces
// with rules of their own.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "support/frames.h"
#include "toolkit/colour.h"

namespace brimbox {
namespace {

using testing_support::render_frame;
using testing_support::render_with_threads;
using testing_support::test_picture;
using testing_support::TestFrame;
using testing_support::uniform_frame;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr float byte_unit = 0.00392156886f; // the frame exchange's 1/255

// The brightness Pixel Sort orders by, from a frame's premultiplied bytes.
float key_of(const uint8_t* bgra) { return luma(bgra[2] * byte_unit, bgra[1] * byte_unit, bgra[0] * byte_unit); }

// An opaque one-row frame of greys.
TestFrame grey_row(const std::vector<uint8_t>& greys)
{
    TestFrame f(static_cast<int32_t>(greys.size()), 1);
    for (size_t x = 0; x < greys.size(); ++x) f.set(static_cast<int32_t>(x), 0, greys[x], greys[x], greys[x], 255);
    return f;
}

std::vector<uint8_t> greys_of(const TestFrame& f)
{
    std::vector<uint8_t> out;
    for (int32_t x = 0; x < f.width; ++x) out.push_back(f.px(x, 0)[0]);
    return out;
}

// A percentage that the "%" conversion turns into exactly `key`.
double percent_hitting(float key)
{
    float candidate = key / 0.01f;
    for (int i = 0; i < 8; ++i) candidate = std::nextafter(candidate, 0.0f);
    for (int i = 0; i < 16; ++i, candidate = std::nextafter(candidate, 1e9f))
        if (candidate * 0.01f == key) return candidate;
    ADD_FAILURE() << "no percentage gives the key " << key;
    return 0.0;
}

std::vector<uint8_t> pixel_bytes(const TestFrame& f, int32_t x, int32_t y)
{
    const uint8_t* p = f.px(x, y);
    return {p[0], p[1], p[2], p[3]};
}

uint32_t packed(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// ---------------------------------------------------------------- Pixel Sort

TEST(PixelSort, SortsEachRunInsideTheClosedBand)
{
    const float key100 = key_of(grey_row({100}).px(0, 0));
    const float key150 = key_of(grey_row({150}).px(0, 0));
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        double lower, upper, reverse;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {"two runs cut by pixels outside",
         {230, 150, 100, 120, 10, 200, 90, 80},
         25,
         85,
         0,
         {230, 100, 120, 150, 10, 80, 90, 200}},
        {"reverse: brightest first",
         {230, 150, 100, 120, 10, 200, 90, 80},
         25,
         85,
         1,
         {230, 150, 120, 100, 10, 200, 90, 80}},
        {"lower above upper: unchanged",
         {230, 150, 100, 120, 10, 200, 90, 80},
         60,
         40,
         0,
         {230, 150, 100, 120, 10, 200, 90, 80}},
        {"full range: one run",
         {230, 150, 100, 120, 10, 200, 90, 80},
         0,
         100,
         0,
         {10, 80, 90, 100, 120, 150, 200, 230}},
        {"full range reversed",
         {230, 150, 100, 120, 10, 200, 90, 80},
         0,
         100,
         1,
         {230, 200, 150, 120, 100, 90, 80, 10}},
        // An open band would leave 120 alone between two outsiders.
        {"keys equal to the ends belong to the run",
         {151, 150, 120, 100, 99},
         percent_hitting(key100),
         percent_hitting(key150),
         0,
         {151, 100, 120, 150, 99}},
        {"single pixel runs stay", {200, 120, 200, 60, 10}, 25, 50, 0, {200, 120, 200, 60, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame f = grey_row(c.in);
        ASSERT_EQ(render_frame(effect::pixel_sort.render, f, {c.lower, c.upper, 0, c.reverse}), 0);
        EXPECT_EQ(greys_of(f), c.out);
    }
}

TEST(PixelSort, EqualKeysKeepTheirOrderInLongRuns)
{
    // Alpha takes no part in the key, so it tags pixels of equal brightness:
    // 216 pixels (long enough to need merging) in three brightness groups,
    // tagged by rising alpha.
    TestFrame f(216, 1);
    std::vector<int> level(216);
    for (int32_t x = 0; x < 216; ++x) {
        level[static_cast<size_t>(x)] = (x * 7 + x / 5) % 3;
        const auto c = static_cast<uint8_t>(10 + 10 * level[static_cast<size_t>(x)]);
        f.set(x, 0, c, c, c, static_cast<uint8_t>(40 + x));
    }
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "ascending");
        TestFrame sorted = f;
        ASSERT_EQ(render_frame(effect::pixel_sort.render, sorted, {0, 100, 0, reverse ? 1.0 : 0.0}), 0);
        std::vector<uint8_t> expected_alpha;
        for (int g = 0; g < 3; ++g) {
            const int wanted = reverse ? 2 - g : g;
            for (int32_t x = 0; x < 216; ++x)
                if (level[static_cast<size_t>(x)] == wanted) expected_alpha.push_back(static_cast<uint8_t>(40 + x));
        }
        for (int32_t x = 0; x < 216; ++x) ASSERT_EQ(sorted.px(x, 0)[3], expected_alpha[static_cast<size_t>(x)]) << x;
    }
}

TEST(PixelSort, PixelsStayOnTheirOwnLine)
{
    const TestFrame before = test_picture(40, 30);
    for (bool vertical : {false, true})
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(vertical ? "columns" : "rows") + (reverse ? ", reverse" : ""));
            TestFrame after = before;
            const std::vector<double> values = {0, 100, vertical ? 1.0 : 0.0, reverse ? 1.0 : 0.0};
            ASSERT_EQ(render_frame(effect::pixel_sort.render, after, values), 0);
            const int32_t lines = vertical ? 40 : 30, length = vertical ? 30 : 40;
            bool moved = false;
            for (int32_t i = 0; i < lines; ++i) {
                std::vector<uint32_t> was, now; // whole pixels, packed
                float previous = reverse ? 2.0f : -1.0f;
                for (int32_t j = 0; j < length; ++j) {
                    const int32_t x = vertical ? i : j, y = vertical ? j : i;
                    was.push_back(packed(before.px(x, y)));
                    now.push_back(packed(after.px(x, y)));
                    const float key = key_of(after.px(x, y));
                    EXPECT_TRUE(reverse ? key <= previous : key >= previous) << "line " << i << " at " << j;
                    previous = key;
                }
                moved = moved || was != now;
                std::sort(was.begin(), was.end());
                std::sort(now.begin(), now.end());
                ASSERT_EQ(now, was) << "line " << i << " lost or gained pixels";
            }
            EXPECT_TRUE(moved);
        }
}

// ---------------------------------------------------------------- JPEG Crush

TEST(JpegCrush, QualityGivesTheQuantiserScale)
{
    const struct {
        float quality, qscale;
    } cases[] = {{1, 50}, {8, 6.25f}, {25, 2}, {50, 1}, {75, 0.5f}, {100, 0}};
    for (const auto& c : cases) EXPECT_EQ(jpeg_qscale(c.quality), c.qscale) << c.quality;
}

TEST(JpegCrush, QualityOutsideOneToHundredIsHeldAtTheEnds)
{
    const TestFrame picture = test_picture(37, 29);
    const struct {
        double given, same_as;
    } cases[] = {{0, 1}, {-5, 1}, {nan_value, 1}, {0.25, 1}, {1e9, 100}, {250, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        TestFrame expected = picture, got = picture;
        ASSERT_EQ(render_frame(effect::jpeg_crush.render, expected, {c.same_as, 1}), 0);
        ASSERT_EQ(render_frame(effect::jpeg_crush.render, got, {c.given, 1}), 0);
        EXPECT_EQ(got.bytes, expected.bytes);
    }
}

TEST(JpegCrush, QualityOneRoundsCoefficientsToMultiplesOf255)
{
    // A flat 8x8 block of 200 has only a DC coefficient, 8 x 72 = 576: at
    // quality 1 it becomes 2 x 255, so the block comes back as 128 + 510 / 8.
    std::vector<float> plane(64, 200.0f);
    crush_plane(plane.data(), 8, 8, jpeg_luminance_table, jpeg_qscale(1));
    for (float v : plane) EXPECT_NEAR(v, 191.75f, 1e-3f);
}

TEST(JpegCrush, TablesRunVerticalFrequencyDownHorizontalAcross)
{
    // One coefficient of 100 at (v, u), nothing else: quantising by the table
    // entry q leaves round(100 / q) x q. K.1 is not symmetric, so reading it
    // transposed would keep 72 where 122 belongs and the other way round.
    auto basis = [](int u, int x) {
        return std::cos((x + 0.5) * u * 3.14159265358979 / 8) * (u == 0 ? std::sqrt(0.125) : 0.5);
    };
    const struct {
        const int32_t* table;
        int v, u;
        double kept;
    } cases[] = {
        {jpeg_luminance_table, 0, 7, 122},   // q 61
        {jpeg_luminance_table, 7, 0, 72},    // q 72
        {jpeg_luminance_table, 1, 1, 96},    // q 12
        {jpeg_chrominance_table, 2, 2, 112}, // q 56
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.v << ", u " << c.u);
        std::vector<float> plane(64);
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k)
                plane[static_cast<size_t>(8 * j + k)] = static_cast<float>(128 + 100 * basis(c.v, j) * basis(c.u, k));
        crush_plane(plane.data(), 8, 8, c.table, 1.0f);
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k)
                EXPECT_NEAR(plane[static_cast<size_t>(8 * j + k)], 128 + c.kept * basis(c.v, j) * basis(c.u, k), 0.01)
                    << j << "," << k;
    }
}

// Every instruction set transforms and rounds the blocks as the plain form
// does. Samples far beyond a byte's range make coefficients near 2^22, where
// floats are halves apart: fine quantisers then land many of them exactly
// halfway between two steps, where rounding to even would differ.
TEST(JpegCrush, EveryInstructionSetCrushesAsThePlainForm)
{
    const int32_t w = 61, h = 43;
    std::vector<float> noise(static_cast<size_t>(w) * h);
    uint32_t state = 12345u;
    for (float& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 11);
    }
    // Read before any target is forced, which narrows it to that one.
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    for (const float qscale : {0.02f, 0.1f, 1.0f}) {
        hwy::SetSupportedTargetsForTest(HWY_SCALAR);
        std::vector<float> expected = noise;
        crush_plane(expected.data(), w, h, jpeg_luminance_table, qscale);
        for (int64_t target : targets) {
            hwy::SetSupportedTargetsForTest(target);
            std::vector<float> got = noise;
            crush_plane(got.data(), w, h, jpeg_luminance_table, qscale);
            EXPECT_TRUE(got == expected) << hwy::TargetName(target) << ", qscale " << qscale;
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

TEST(JpegCrush, EdgeBlocksRepeatTheirOwnLastSample)
{
    // 9 x 9: the right, bottom and corner blocks hold one real column, row or
    // sample, repeated; the value 200 only exists there, so any sample taken
    // from another block or from beyond the plane would pull it towards 50.
    const int32_t n = 9;
    std::vector<float> plane(n * n, 50.0f);
    for (int32_t i = 0; i < n; ++i) {
        plane[static_cast<size_t>(i * n + 8)] = 200.0f;
        plane[static_cast<size_t>(8 * n + i)] = 200.0f;
    }
    crush_plane(plane.data(), n, n, jpeg_luminance_table, jpeg_qscale(50));
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(plane[static_cast<size_t>(i * n + 8)], 200.0f, 1e-3f) << "column 8, row " << i;
        EXPECT_NEAR(plane[static_cast<size_t>(8 * n + i)], 200.0f, 1e-3f) << "row 8, column " << i;
    }
    EXPECT_NEAR(plane[0], 50.0f, 1e-3f);
}

TEST(JpegCrush, UniformGreyAndAlphaComeBackUnchanged)
{
    // Odd sizes give partial blocks and one-pixel chroma pairs at the edges.
    TestFrame grey = uniform_frame(37, 23, 128, 128, 128);
    const TestFrame before = grey;
    ASSERT_EQ(render_frame(effect::jpeg_crush.render, grey, {8, 2}), 0);
    EXPECT_EQ(grey.bytes, before.bytes);

    TestFrame picture = test_picture(64, 40);
    const TestFrame original = picture;
    ASSERT_EQ(render_frame(effect::jpeg_crush.render, picture, {1, 3}), 0);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(picture.px(x, y)[3], original.px(x, y)[3]) << x << "," << y;
}

TEST(JpegCrush, ReducedPictureIsNeverBelowEightByEight)
{
    // 8 x 8 squares on a 64 x 64 frame: one reduced pixel per square keeps the
    // squares at the finest quality, however large the block size asks to be.
    TestFrame squares(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t v = ((x / 8 + y / 8) % 2) ? 230 : 20;
            squares.set(x, y, v, v, v, 255);
        }
    for (double size : {8.0, 1e30, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(size);
        TestFrame crushed = squares;
        ASSERT_EQ(render_frame(effect::jpeg_crush.render, crushed, {100, size}, RenderContext{1000.0, 0, 0}), 0);
        for (size_t i = 0; i < crushed.bytes.size(); ++i)
            ASSERT_LE(std::abs(crushed.bytes[i] - squares.bytes[i]), 3) << "byte " << i;
    }
}

// ---------------------------------------------------------------- Hologram

TEST(Hologram, TimeStepsAreFourteenthsFlooredAndHeld)
{
    const struct {
        double time;
        int32_t step;
    } cases[] = {
        {0, 0},
        {0.0714, 0},
        {0.0715, 1},
        {0.5, 7},
        {1.05, 14},
        {-0.01, -1},
        {-0.0714, -1},
        {-0.0715, -2},
        {nan_value, 0},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {153391689.5, INT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(hologram_time_step(c.time), c.step) << c.time;
}

TEST(Hologram, NoAmountAndNoUnrestLeaveThePicture)
{
    const TestFrame before = test_picture(48, 32);
    for (double time : {0.0, 0.73, -12.5}) {
        TestFrame f = before;
        ASSERT_EQ(render_frame(effect::hologram.render, f, {0, 188, 60, 0}, RenderContext{1.0, time, 0}), 0);
        EXPECT_EQ(f.bytes, before.bytes) << time;
    }
}

TEST(Hologram, SlipsHoldForAFourteenthOfASecond)
{
    // At amount 0 only the slips show. Within one step they are the same; over
    // two seconds of steps some rows slip.
    const TestFrame before = test_picture(48, 64);
    bool any_slip = false;
    for (int step = 0; step < 28; ++step) {
        const double start = step / 14.0 + 0.001;
        TestFrame early = before, late = before;
        ASSERT_EQ(render_frame(effect::hologram.render, early, {0, 188, 60, 100}, RenderContext{1.0, start, 0}), 0);
        ASSERT_EQ(render_frame(effect::hologram.render, late, {0, 188, 60, 100}, RenderContext{1.0, start + 0.06, 0}),
                  0);
        EXPECT_EQ(early.bytes, late.bytes) << "step " << step;
        any_slip = any_slip || early.bytes != before.bytes;
    }
    EXPECT_TRUE(any_slip);
}

TEST(Hologram, WithoutLinesAndUnrestOnlyTheBandMoves)
{
    // At times 0 and 4 the band is at the same place (-0.2); only the scan
    // lines' phase differs, and lines 0 takes them out.
    const struct {
        double lines, unrest;
        bool same;
    } cases[] = {{0, 0, true}, {60, 0, false}, {0, 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lines " << c.lines << ", unrest " << c.unrest);
        TestFrame at0 = test_picture(48, 64), at4 = test_picture(48, 64);
        const std::vector<double> values = {100, 188, c.lines, c.unrest};
        ASSERT_EQ(render_frame(effect::hologram.render, at0, values, RenderContext{1.0, 0, 0}), 0);
        ASSERT_EQ(render_frame(effect::hologram.render, at4, values, RenderContext{1.0, 4, 0}), 0);
        EXPECT_EQ(at0.bytes == at4.bytes, c.same);
    }
}

// ---------------------------------------------------------------- TV Roll

TEST(TvRoll, SnowSeedIsTheNearestFrameHeldInRange)
{
    const struct {
        double frame;
        int32_t seed;
    } cases[] = {{0, 0},
                 {0.5, 1},
                 {-0.5, -1},
                 {1.4, 1},
                 {2.5, 3},
                 {nan_value, 0},
                 {3e9, INT32_MAX},
                 {-3e9, INT32_MIN},
                 {1e300, INT32_MAX},
                 {-std::numeric_limits<double>::infinity(), INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(tv_roll_snow_seed(c.frame), c.seed) << c.frame;
}

// A frame of 107 rows: opaque on the left half, transparent on the right.
TestFrame half_transparent_picture()
{
    TestFrame f = test_picture(20, 107);
    for (int32_t y = 0; y < 107; ++y)
        for (int32_t x = 10; x < 20; ++x) f.set(x, y, 0, 0, 0, 0);
    return f;
}

TEST(TvRoll, AtPositionZeroAndTimeZeroTheBarFillsTheBottom)
{
    const TestFrame before = half_transparent_picture();
    TestFrame f = before;
    ASSERT_EQ(render_frame(effect::tv_roll.render, f, {0.35, 0, 0, 0}, RenderContext{1.0, 0, 0}), 0);
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(pixel_bytes(f, x, 0), pixel_bytes(before, x, 0)) << "top row, " << x;
    // 0.07 / 1.07 of 107 rows is 7: rows 101..106, kept clear of the edge row.
    for (int32_t y = 102; y < 107; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const std::vector<uint8_t> bar =
                x < 10 ? std::vector<uint8_t>{5, 5, 5, 255} : std::vector<uint8_t>{0, 0, 0, 0};
            EXPECT_EQ(pixel_bytes(f, x, y), bar) << x << "," << y;
        }
    EXPECT_NE(pixel_bytes(f, 2, 99), (std::vector<uint8_t>{5, 5, 5, 255}));
}

TEST(TvRoll, FrameNumberChangesOnlyTheSnow)
{
    const struct {
        double snow;
        bool same;
    } cases[] = {{0, true}, {15, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snow);
        TestFrame a = test_picture(40, 30), b = test_picture(40, 30);
        ASSERT_EQ(render_frame(effect::tv_roll.render, a, {0.35, 12, c.snow, 0}, RenderContext{1.0, 0.6, 3}), 0);
        ASSERT_EQ(render_frame(effect::tv_roll.render, b, {0.35, 12, c.snow, 0}, RenderContext{1.0, 0.6, 4}), 0);
        EXPECT_EQ(a.bytes == b.bytes, c.same);
    }
}

TEST(TvRoll, WobbleZeroKeepsRowsInPlace)
{
    // The top screen row shows the top picture row when the roll is 0; near the
    // bar it tears unless the wobble is 0.
    const TestFrame before = test_picture(40, 30);
    const struct {
        double wobble;
        bool same;
    } cases[] = {{0, true}, {12, false}};
    for (const auto& c : cases) {
        TestFrame f = before;
        ASSERT_EQ(render_frame(effect::tv_roll.render, f, {0, c.wobble, 0, 0}, RenderContext{1.0, 0.37, 0}), 0);
        bool same = true;
        for (int32_t x = 0; x < 40; ++x) same = same && pixel_bytes(f, x, 0) == pixel_bytes(before, x, 0);
        EXPECT_EQ(same, c.same) << c.wobble;
    }
}

// ---------------------------------------------------------------- Retro Dither

TEST(RetroDither, PaletteValueRoundsToTheNearestAndIsClamped)
{
    // Saturated red meets a different colour in every palette.
    const TestFrame red = uniform_frame(8, 8, 0, 0, 255);
    std::vector<TestFrame> by_palette;
    for (int palette = 1; palette <= 5; ++palette) {
        by_palette.push_back(red);
        ASSERT_EQ(render_frame(effect::retro_dither.render, by_palette.back(), {double(palette), 1, 0}), 0);
        for (int other = 1; other < palette; ++other)
            EXPECT_NE(by_palette.back().bytes, by_palette[static_cast<size_t>(other - 1)].bytes)
                << palette << " vs " << other;
    }
    const struct {
        double value;
        int palette;
    } cases[] = {{0, 1}, {1.49, 1}, {1.5, 2}, {2.5, 3}, {4.4, 4}, {7, 5}, {-1e30, 1}, {1e30, 5}, {nan_value, 1}};
    for (const auto& c : cases) {
        TestFrame f = red;
        ASSERT_EQ(render_frame(effect::retro_dither.render, f, {c.value, 1, 0}), 0);
        EXPECT_EQ(f.bytes, by_palette[static_cast<size_t>(c.palette - 1)].bytes) << c.value;
    }
}

TEST(RetroDither, MatrixIsTheRecursiveBayerMatrix)
{
    // M(2n) = 4 M(n) + M(2) at the coarser position, built up from M(2).
    const int32_t m2[2][2] = {{0, 2}, {3, 1}};
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t m4 = 4 * m2[y % 2][x % 2] + m2[(y / 2) % 2][(x / 2) % 2];
            const int32_t m8 = 4 * m4 + m2[y / 4][x / 4];
            EXPECT_EQ(bayer_matrix[y][x], m8) << x << "," << y;
        }
}

TEST(RetroDither, GreyBecomesACheckerboardInBlackAndWhite)
{
    // Offsets from matrix values 32..63 push grey 128/255 to white, and those
    // lie exactly where x + y is odd.
    TestFrame f = uniform_frame(16, 16, 128, 128, 128);
    ASSERT_EQ(render_frame(effect::retro_dither.render, f, {1, 1, 100}), 0);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            ASSERT_EQ(pixel_bytes(f, x, y), (std::vector<uint8_t>{v, v, v, 255})) << x << "," << y;
        }
}

TEST(RetroDither, TiesGoToTheColourListedFirst)
{
    const RetroPalette& bw = retro_palettes[0];
    EXPECT_EQ(nearest_palette_colour(bw, 0.5f, 0.5f, 0.5f), 0);
    EXPECT_EQ(nearest_palette_colour(bw, 0.5000001f, 0.5000001f, 0.5000001f), 1);
    // Through the render: colour 1 under alpha 2 is grey 0.5 exactly.
    TestFrame f = uniform_frame(4, 4, 1, 1, 1, 2);
    ASSERT_EQ(render_frame(effect::retro_dither.render, f, {1, 1, 0}), 0);
    EXPECT_EQ(pixel_bytes(f, 1, 1), (std::vector<uint8_t>{0, 0, 0, 2}));
}

TEST(RetroDither, DotsOfOnePixelOrLessKeepFullResolution)
{
    // Alternating black and white pixels survive only when every pixel is its own dot.
    TestFrame fine(24, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            fine.set(x, y, v, v, v, 255);
        }
    const struct {
        double dot, scale;
        bool kept;
    } cases[] = {{1, 1, true},         {1, 0.3, true},       {0.2, 1, true}, {1e-30, 1, true},
                 {nan_value, 1, true}, {1, nan_value, true}, {2, 1, false},  {1, 2, false}};
    for (const auto& c : cases) {
        TestFrame f = fine;
        ASSERT_EQ(render_frame(effect::retro_dither.render, f, {1, c.dot, 0}, RenderContext{c.scale, 0, 0}), 0);
        EXPECT_EQ(f.bytes == fine.bytes, c.kept) << "dot " << c.dot << ", scale " << c.scale;
    }
}

// ---------------------------------------------------------------- ASCII Art

TEST(AsciiArt, BlackStaysBlackWithItsAlpha)
{
    for (uint8_t alpha : {uint8_t{255}, uint8_t{128}, uint8_t{0}}) {
        TestFrame f = uniform_frame(50, 40, 0, 0, 0, alpha);
        const TestFrame before = f;
        ASSERT_EQ(render_frame(effect::ascii_art.render, f, {22, 0, 130}), 0);
        EXPECT_EQ(f.bytes, before.bytes) << int(alpha);
    }
}

TEST(AsciiArt, WhiteIsTypedInTheHeaviestGlyphInFullInk)
{
    // A cell of 36 pixels: glyph units are 4 pixels high and about 4 wide, so
    // the pixel at a unit's centre is wholly ink or wholly empty.
    const char* const at_sign[7] = {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".####"};
    const float cell = 36.0f, cell_width = cell * 0.78f;
    const Rgb ink = hue_to_rgb(130.0f, 0.85f, 1.0f);
    auto byte = [](float v) { return static_cast<uint8_t>(static_cast<int32_t>(v * 255.0f + 0.5f)); };
    TestFrame f = uniform_frame(2 * 29, 2 * 36, 255, 255, 255);
    ASSERT_EQ(render_frame(effect::ascii_art.render, f, {36, 0, 130}), 0);
    for (int32_t cell_x = 0; cell_x < 2; ++cell_x)
        for (int32_t row = 0; row < 7; ++row)
            for (int32_t col = 0; col < 5; ++col) {
                const int32_t x = static_cast<int32_t>((cell_x + (col + 1.5f) / 7.0f) * cell_width);
                const int32_t y = static_cast<int32_t>((row + 1.5f) / 9.0f * cell);
                const std::vector<uint8_t> expected =
                    at_sign[row][col] == '#' ? std::vector<uint8_t>{byte(ink.b), byte(ink.g), byte(ink.r), 255}
                                             : std::vector<uint8_t>{0, 0, 0, 255};
                EXPECT_EQ(pixel_bytes(f, x, y), expected)
                    << "cell " << cell_x << ", glyph row " << row << ", column " << col;
            }
}

TEST(AsciiArt, CellsNeverShrinkBelowSixPixels)
{
    const TestFrame picture = test_picture(60, 40);
    TestFrame six = picture;
    ASSERT_EQ(render_frame(effect::ascii_art.render, six, {6, 0, 130}), 0);
    const struct {
        double cell, scale;
    } cases[] = {{1, 1}, {8, 0.1}, {22, 1e-30}, {nan_value, 1}, {22, nan_value}, {-50, 1}};
    for (const auto& c : cases) {
        TestFrame f = picture;
        ASSERT_EQ(render_frame(effect::ascii_art.render, f, {c.cell, 0, 130}, RenderContext{c.scale, 0, 0}), 0);
        EXPECT_EQ(f.bytes, six.bytes) << "cell " << c.cell << ", scale " << c.scale;
    }
}

// ---------------------------------------------------------------- All six

TEST(RetroScreens, SameBytesWithAnyThreadCountAwayFromDefaults)
{
    const struct {
        const char* what;
        RenderFn render;
        std::vector<double> values;
    } cases[] = {
        {"pixel sort, columns, reversed", effect::pixel_sort.render, {5, 95, 1, 1}},
        {"jpeg crush, fine blocks", effect::jpeg_crush.render, {30, 1}},
        {"hologram, restless", effect::hologram.render, {70, 40, 80, 100}},
        {"tv roll, backwards", effect::tv_roll.render, {-1.2, 40, 60, 30}},
        {"retro dither, sixteen colours", effect::retro_dither.render, {4, 1, 100}},
        {"ascii art, own colours", effect::ascii_art.render, {8, 100, 10}},
    };
    const RenderContext ctx{1.5, 2.3, 70};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame one = test_picture(97, 61, 8);
        ASSERT_EQ(render_with_threads(c.render, one, c.values, ctx, 1), 0);
        for (int threads : {2, 3, 7}) {
            TestFrame many = test_picture(97, 61, 8);
            ASSERT_EQ(render_with_threads(c.render, many, c.values, ctx, threads), 0);
            EXPECT_EQ(many.bytes, one.bytes) << threads << " threads";
        }
    }
}

} // namespace
} // namespace brimbox
