// The straight/premultiplied conversions against plain double arithmetic, and
// the sequence file names.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "commands.h"
#include "hosts/straight_alpha.h"
#include "failure.h"
#include "pixels.h"

using namespace brimbox_cli;

// Checks the pixel conversions against formulas written out in floating point, then frame
// conversion against single-pixel conversion, 16-bit input against one rounding of the full value,
// and file name patterns against fixed results. This first test tries each pair of colour and
// alpha bytes, so no input is left to sampling. The tests share no state and can run in any order.
TEST(PixelConversion, EveryByteRoundsCorrectlyAndPremultipliedBytesSurviveTheTrip)
{
    for (int a = 0; a <= 255; ++a) {
        for (int c = 0; c <= 255; ++c) {
            const auto straight = static_cast<uint8_t>(c), alpha = static_cast<uint8_t>(a);
            // No tie can arise here: 255 is odd, so c * a / 255 never lands exactly on a half.
            ASSERT_EQ(premultiply(straight, alpha), std::lround(c * a / 255.0)) << c << " at alpha " << a;
            // A premultiplied colour cannot exceed its alpha, so the way back is checked only for
            // c up to a.
            if (c > a) continue;
            // Halves round up: colour 1 at alpha 2 is 127.5 and becomes 128. Alpha 0 has no colour
            // to recover and gives 0, which also avoids the division.
            const long expected = a == 0 ? 0 : std::min(255L, static_cast<long>(std::floor(c * 255.0 / a + 0.5)));
            ASSERT_EQ(unpremultiply(straight, alpha), expected) << c << " at alpha " << a;
            // What the library wrote comes back unchanged after a straight-alpha file.
            ASSERT_EQ(premultiply(unpremultiply(straight, alpha), alpha), straight) << c << " at alpha " << a;
        }
    }
    for (int c = 0; c <= 255; ++c) {
        EXPECT_EQ(premultiply(static_cast<uint8_t>(c), 255), c);
        EXPECT_EQ(unpremultiply(static_cast<uint8_t>(c), 255), c);
    }
}

// Frames are converted in runs of opaque pixels where they can be: every pixel
// must come out as it does alone, whichever run it falls in, also in place.
TEST(PixelConversion, FramesConvertPixelByPixelWhereverTranslucentPixelsFall)
{
    constexpr size_t count = 75; // four runs of sixteen and a tail
    std::vector<uint8_t> opaque(4 * count);
    for (size_t i = 0; i < opaque.size(); ++i) opaque[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 37 + 11);
    // Places at the edges of the runs: none at all, the first and last pixel of run one, one pixel
    // each in runs two and three, the last of run four, and the first and last of the tail.
    const std::vector<size_t> translucent_at[] = {{}, {0}, {15}, {16, 40}, {63}, {64}, {74}};
    for (const auto& places : translucent_at) {
        std::vector<uint8_t> from = opaque;
        // At most 174, so these pixels are never opaque.
        for (size_t p : places) from[4 * p + 3] = static_cast<uint8_t>(100 + p);
        for (const brimbox_hosts::AlphaTable* table : {&brimbox_hosts::premultiplied, &brimbox_hosts::straight}) {
            for (bool swap : {false, true}) {
                std::vector<uint8_t> expected(from.size()), to(from.size()), in_place = from;
                for (size_t i = 0; i < count; ++i)
                    brimbox_hosts::convert_pixel(&from[4 * i], &expected[4 * i], *table, swap);
                brimbox_hosts::convert_pixels(from.data(), to.data(), count, *table, swap);
                brimbox_hosts::convert_pixels(in_place.data(), in_place.data(), count, *table, swap);
                EXPECT_EQ(to, expected) << places.size() << " translucent, swap " << swap;
                EXPECT_EQ(in_place, expected) << places.size() << " translucent, swap " << swap;
            }
        }
    }
}

TEST(PixelConversion, SixteenBitSamplesAreRoundedOnceFromTheFullValue)
{
    // {red, alpha} pairs where truncating to 8 bits first would give another byte.
    const uint16_t cases[][2] = {{65535, 65535}, {0, 65535}, {128, 65535}, {32895, 65535}, {65535, 32768},
                                 {40000, 200},   {65535, 0},  {12345, 54321}, {383, 65535}, {65535, 383}};
    // Alpha 200 shows the difference: 200 / 65535 * 255 is 0.78 and rounds to 1, while its high
    // byte alone is 0.
    for (const auto& [red, alpha] : cases) {
        const uint16_t rgba[4] = {red, 0, 65535, alpha};
        const Frame frame = frame_from_rgba16(1, 1, rgba);
        const double a = alpha / 65535.0;
        EXPECT_EQ(frame.bgra[3], std::lround(a * 255.0)) << red << "," << alpha;
        EXPECT_EQ(frame.bgra[2], std::lround(red / 65535.0 * a * 255.0)) << red << "," << alpha;
        // Blue is at full scale in the input, so once premultiplied it must equal alpha.
        EXPECT_EQ(frame.bgra[0], std::lround(a * 255.0)) << red << "," << alpha;
        EXPECT_LE(frame.bgra[2], frame.bgra[3]);
    }
}

TEST(SequenceNames, FrameNumberFieldsAndBadPatterns)
{
    // The width is a minimum: 12345 in a two-digit field keeps all five digits.
    const struct {
        const char* pattern;
        int64_t frame;
        const char* name;
    } good[] = {{"out_%04d.png", 7, "out_0007.png"}, {"%d.png", 12, "12.png"},
                {"f%%_%03d.png", 5, "f%_005.png"},   {"x_%02d.png", 12345, "x_12345.png"}};
    for (const auto& g : good) EXPECT_EQ(sequence_file_name(g.pattern, g.frame), g.name) << g.pattern;

    // In turn: no number field, two fields, a field that is not a number, a lone percent sign at
    // the end, and one followed by a dot.
    for (const char* bad : {"out.png", "a_%d_%d.png", "a_%s.png", "a_%", "100%.png"}) {
        try {
            sequence_file_name(bad, 1);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, exit_usage) << bad;
        }
    }
}
