// The box blur against its own steps written out read by read, for radii far
// past the ends of the line, and the repeated addition it relies on for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "toolkit/box_blur.h"
#include "toolkit/image.h"

namespace brimbox {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Same bits, or both not a number (which NaN an addition passes on is the
// processor's choice).
bool same_value(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// --- the blur as written: the slow yardstick ---------------------------------

// One pass over `count` pixels of 4 floats, channel by channel, every read of
// the first window added one by one. Its only shortcut: inside a run of reads
// of one edge pixel, a read that leaves the sum as it is leaves it so for the
// rest of the run.
void written_line(const float* src, float* dst, int64_t count, size_t stride, int64_t r)
{
    const int64_t last = count - 1;
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    for (size_t c = 0; c < 4; ++c) {
        auto at = [&](int64_t j) { return src[static_cast<size_t>(std::clamp<int64_t>(j, 0, last)) * stride + c]; };
        float sum = 0.0f;
        for (int64_t j = -r; j <= r; ++j) {
            const float next = sum + at(j);
            if (next == sum && j < 0) j = 0;
            if (next == sum && j > last) j = r;
            sum = next;
        }
        for (int64_t k = 0; k <= last; ++k) {
            dst[static_cast<size_t>(k) * stride + c] = sum * inv;
            sum = sum + (at(k + r + 1) - at(k - r));
        }
    }
}

void written_blur(Image& image, float rx, float ry)
{
    const long h = std::lroundf(rx * 0.579999983f);
    const long v = std::lroundf(ry * 0.579999983f);
    const size_t w4 = static_cast<size_t>(image.width) * 4u;
    std::vector<float> in, out;
    for (int pass = 0; pass < 3; ++pass) {
        if (h > 0)
            for (int32_t y = 0; y < image.height; ++y) {
                in.assign(image.row(y), image.row(y) + w4);
                out.assign(w4, 0.0f);
                written_line(in.data(), out.data(), image.width, 4, h);
                std::copy(out.begin(), out.end(), image.row(y));
            }
        if (v > 0)
            for (int32_t x = 0; x < image.width; ++x) {
                in.clear();
                for (int32_t y = 0; y < image.height; ++y) in.insert(in.end(), image.pixel(x, y), image.pixel(x, y) + 4);
                out.assign(in.size(), 0.0f);
                written_line(in.data(), out.data(), image.height, 4, v);
                for (int32_t y = 0; y < image.height; ++y)
                    std::copy(out.begin() + 4 * y, out.begin() + 4 * y + 4, image.pixel(x, y));
            }
    }
}

// A picture whose channels differ from pixel to pixel, and between each other.
Image varied_picture(int32_t w, int32_t h)
{
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float v = static_cast<float>((x * 37 + y * 101) % 97) / 96.0f;
            const float u = static_cast<float>((x * 13 + y * 7) % 11) / 10.0f;
            image.set(x, y, {v * u, 1.0f - v, v * 0.3f + u * 0.1f, 0.25f + 0.75f * u});
        }
    return image;
}

std::string first_difference(const Image& got, const Image& want)
{
    for (size_t i = 0; i < want.data.size(); ++i)
        if (!same_value(got.data[i], want.data[i]))
            return "float " + std::to_string(i) + ": " + std::to_string(got.data[i]) + " instead of " +
                   std::to_string(want.data[i]);
    return "";
}

// The blur radius that box_blur turns into a given pass radius.
float radius_for_pass(int32_t pass)
{
    const float r = static_cast<float>(pass) / 0.579999983f;
    EXPECT_EQ(box_pass_radius(r), pass);
    return r;
}

TEST(BoxBlurAsWritten, WindowsPastTheEndsOfTheLineSumEveryRead)
{
    struct Case {
        const char* name;
        int32_t w, h;
        float rx, ry;
    };
    const Case cases[] = {
        // Glow images the lens-light effects blur at pixel scale 2 on small frames.
        {"anamorphic streaks 64x48 [38, 505, 21, 36], long streak: 586 on 64", 64, 48, 1010.0f, 1.2f},
        {"anamorphic streaks 64x48 [38, 505, 21, 36], short streak: 146 on 64", 64, 48, 252.5f, 0.6f},
        {"halation 1x7 [96, 52, 6]: 60 on 1 and on 7", 1, 7, 104.0f, 104.0f},
        {"dream diffusion 8x8 at its defaults: 46 on 8", 8, 8, 80.0f, 80.0f},
        // Either side of four line lengths (40 across, 28 down).
        {"just below four lengths", 10, 7, radius_for_pass(39), radius_for_pass(27)},
        {"just above four lengths", 10, 7, radius_for_pass(41), radius_for_pass(29)},
        // Rows and columns beyond the last full group of lines filtered together.
        {"odd sizes, 406 on 21 and on 6", 21, 6, radius_for_pass(406), radius_for_pass(406)},
        {"pass radius 65536", 5, 3, radius_for_pass(65536), radius_for_pass(65536)},
        // Windows inside the row, which a pass in place takes keeping only the
        // samples still to leave them: the shortest, one short of the row, and
        // the row's length (no room to save), over a last group of two rows.
        {"in place: 1 on 23", 23, 6, radius_for_pass(1), radius_for_pass(1)},
        {"in place: 22 on 23", 23, 6, radius_for_pass(22), radius_for_pass(2)},
        {"in place: 23 on 23", 23, 6, radius_for_pass(23), radius_for_pass(3)},
    };
    for (const Case& c : cases) {
        Image got = varied_picture(c.w, c.h);
        Image want = got;
        box_blur(got, c.rx, c.ry);
        written_blur(want, c.rx, c.ry);
        EXPECT_EQ(first_difference(got, want), "") << c.name;
    }
}

TEST(BoxBlurAsWritten, LinesWithExtremeValues)
{
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    // Pixels of four channels each.
    const std::vector<std::vector<float>> lines = {
        // Mixed signs, zeros of both signs and subnormals.
        {-0.75f, 0.5f, 1e-40f, -0.0f, 3.0f, -2.5f, 0.0f, 7e-39f, 1.0f, -1e-3f, tiny, 0.25f},
        // Not a number in the red channel, infinities in green, sums that
        // overflow in blue, alpha near the largest float of both signs.
        {0.5f, inf, big, big, nan, 1.0f, big, -big, 0.25f, -inf, big * 0.5f, big, 0.75f, 0.0f, 1e30f, -big},
        // A last pixel of the other sign and far larger than the first.
        {1e-3f, -2e-3f, 0.1f, 5.0f, 0.5f, 0.5f, 0.5f, 0.5f, -4e3f, 3e3f, -0.1f, 1e-30f},
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::vector<float>& src = lines[n];
        const int32_t count = static_cast<int32_t>(src.size() / 4);
        for (int32_t r : {1, 2, 4 * count - 1, 4 * count + 1, 600, 70000}) {
            std::vector<float> got(src.size(), -1.0f), want(src.size(), -2.0f);
            box_blur_line(src.data(), got.data(), count, 4, r);
            written_line(src.data(), want.data(), count, 4, r);
            for (size_t i = 0; i < src.size(); ++i)
                EXPECT_TRUE(same_value(got[i], want[i]))
                    << "line " << n << " radius " << r << " float " << i << ": " << got[i] << " instead of " << want[i];
        }
    }
}

TEST(BoxBlurAsWritten, LargestPassRadius)
{
    // At 2^31 - 1 every window sum has stopped growing long before the end of
    // its reads; the written steps say how far each got.
    const int32_t bound = std::numeric_limits<int32_t>::max();
    const std::vector<float> src = {0.8f, 0.0f, -0.3f, 1.0f, 0.25f, 0.5f, 0.5f, 0.5f, 0.1f, -1e-38f, 2.0f, 0.0f};
    std::vector<float> got(src.size()), want(src.size());
    box_blur_line(src.data(), got.data(), 3, 4, bound);
    written_line(src.data(), want.data(), 3, 4, bound);
    for (size_t i = 0; i < src.size(); ++i) EXPECT_TRUE(same_value(got[i], want[i])) << i;

    // Blur radii whose pass radius a 32-bit integer cannot hold take the
    // largest; the float below the first of them still has its own.
    const float scale = 0.579999983f, beyond = 2147483648.0f;
    float first_beyond = beyond / scale;
    while (first_beyond * scale < beyond) first_beyond = std::nextafter(first_beyond, inf);
    while (std::nextafter(first_beyond, 0.0f) * scale >= beyond) first_beyond = std::nextafter(first_beyond, 0.0f);
    EXPECT_LT(box_pass_radius(std::nextafter(first_beyond, 0.0f)), bound);
    Image reference = varied_picture(9, 6);
    box_blur(reference, first_beyond, first_beyond);
    for (float r : {first_beyond, 1e30f, inf}) {
        EXPECT_EQ(box_pass_radius(r), bound) << r;
        Image image = varied_picture(9, 6);
        box_blur(image, r, r);
        EXPECT_EQ(first_difference(image, reference), "") << r;
    }
}

// --- one value added again and again ------------------------------------------

float one_by_one(float sum, float v, int64_t times)
{
    for (int64_t t = 0; t < times; ++t) sum = sum + v;
    return sum;
}

TEST(AddRepeatedly, GivesTheBitsOfTheOneByOneLoop)
{
    std::mt19937_64 random(20240611);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto integer = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    auto sign = [&] { return integer(0, 1) == 0 ? 1.0f : -1.0f; };
    // A float of random sign and mantissa near 2^e; far ends give subnormals and infinity.
    auto near_power = [&](int e) { return sign() * std::ldexp(static_cast<float>(uniform(1.0, 2.0)), e); };

    for (int n = 0; n < 6000; ++n) {
        const int e = static_cast<int>(integer(-152, 130));
        const int64_t times = static_cast<int64_t>(std::exp2(uniform(0.0, 16.0)));
        float sum = integer(0, 5) == 0 ? 0.0f : near_power(e);
        float v = near_power(e - static_cast<int>(integer(-3, 30)));
        switch (integer(0, 5)) {
        case 0: { // exactly halfway between two multiples of the spacing at the sum
            const int spacing = std::max(-149, std::ilogb(sum == 0.0f ? 1.0f : sum) - 23);
            v = sign() * std::ldexp(static_cast<float>(integer(0, 6)) + 0.5f, spacing);
            break;
        }
        case 1: // towards zero and through it
            v = std::copysign(v, -sum);
            break;
        case 2: // subnormal steps
            v = sign() * std::ldexp(static_cast<float>(integer(1, 1 << 20)), -149);
            break;
        case 3: // through a power of two within the run, whichever way
            sum = sign() * std::ldexp(1.0f, e) - static_cast<float>(integer(0, times)) * v;
            break;
        default: break;
        }
        const float want = one_by_one(sum, v, times);
        const float got = add_repeatedly(sum, v, times);
        ASSERT_TRUE(same_value(got, want)) << std::hexfloat << sum << " + " << v << " x " << std::dec << times
                                           << ": " << std::hexfloat << got << " instead of " << want;
    }

    const float big = std::numeric_limits<float>::max();
    struct Case {
        float sum, v;
        int64_t times;
    };
    const Case edges[] = {
        {0.0f, 0.0f, 9}, {-0.0f, 0.0f, 9}, {-0.0f, -0.0f, 9}, {0.0f, -0.0f, 9},  {1.0f, nan, 99},
        {nan, 1.0f, 99}, {inf, 1.0f, 99},  {inf, -inf, 99},   {-1.0f, inf, 99},  {big * 0.5f, big * 0.125f, 99},
        {big, -big, 3},  {-big, 1e38f, 9}, {big, 1e31f, 1000}, {-3.0f, 1.0f, 3}, {-3.0f, 1.0f, 5000},
    };
    for (const Case& c : edges)
        EXPECT_TRUE(same_value(add_repeatedly(c.sum, c.v, c.times), one_by_one(c.sum, c.v, c.times)))
            << c.sum << " + " << c.v << " x " << c.times;
}

} // namespace
} // namespace brimbox
