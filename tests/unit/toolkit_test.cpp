// The toolkit routines every effect builds on: blur, sampling, resize, noise, colour.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/render_road.h"
#include "toolkit/box_blur.h"
#include "toolkit/colour.h"
#include "toolkit/image.h"
#include "toolkit/noise.h"
#include "toolkit/sampling.h"
#include "support/frames.h"
#include "support/workers.h"

namespace brimbox {
namespace {

// An image whose pixel (x, y) holds four distinct, position-dependent values.
Image ramp_image(int32_t w, int32_t h)
{
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float v = static_cast<float>((x * 37 + y * 101) % 97) / 96.0f;
            image.set(x, y, {v, 1.0f - v, v * 0.5f, 0.25f + 0.75f * v});
        }
    return image;
}

bool same_bits(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.data.data(), b.data.data(), a.data.size() * sizeof(float)) == 0;
}

// --- box blur ---------------------------------------------------------------

TEST(BoxBlur, PassRadiusIsRoundedFromFiftyEightHundredths)
{
    struct Case {
        float r;
        int32_t pass;
    };
    const Case cases[] = {{0.0f, 0},  {0.86f, 0}, {0.87f, 1},   {1.0f, 1},  {2.0f, 1},
                          {2.6f, 2},  {26.0f, 15}, {-4.0f, -2}, {-0.5f, 0}};
    for (const Case& c : cases) EXPECT_EQ(box_pass_radius(c.r), c.pass) << c.r;
}

TEST(BoxBlur, LineRepeatsEdgePixelsAndCarriesTheRunningSum)
{
    auto line = [](std::vector<float> values) {
        std::vector<float> px;
        for (float v : values) px.insert(px.end(), {v, v, v, v});
        return px;
    };
    const float third = 1.0f / 3.0f;
    const float eleventh = 1.0f / 11.0f;
    struct Case {
        std::vector<float> in;
        int32_t radius;
        std::vector<float> out;
    };
    const Case cases[] = {
        {{1, 2, 3}, 1, {4.0f * third, 6.0f * third, 8.0f * third}},
        {{0, 1}, 5, {5.0f * eleventh, 6.0f * eleventh}}, // the window reaches past both ends
        {{0.25f}, 3, {0.25f * 7.0f * (1.0f / 7.0f)}},
        {{5, 7}, 0, {5, 7}},
    };
    for (const Case& c : cases) {
        const std::vector<float> src = line(c.in);
        std::vector<float> dst(src.size(), -1.0f);
        box_blur_line(src.data(), dst.data(), static_cast<int32_t>(c.in.size()), 4, c.radius);
        for (size_t k = 0; k < c.out.size(); ++k)
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(dst[4 * k + ch], c.out[k]) << "pixel " << k;
    }
}

TEST(BoxBlur, RunsThreeHorizontalAndVerticalPassesOnAllChannels)
{
    // A single lit pixel spreads into a separable, symmetric, alpha-carrying blob.
    Image image(9, 9);
    image.set(4, 4, {1, 0.5f, 0.25f, 1});
    box_blur(image, 2.0f, 2.0f); // pass radius 1, window 3, three times: 7 wide
    EXPECT_GT(image.at(1, 4).a, 0.0f);
    EXPECT_EQ(image.at(0, 4).a, 0.0f);
    EXPECT_FLOAT_EQ(image.at(4, 4).a, (7.0f / 27.0f) * (7.0f / 27.0f));
    EXPECT_FLOAT_EQ(image.at(3, 4).r, image.at(5, 4).r);
    EXPECT_FLOAT_EQ(image.at(4, 2).g, image.at(2, 4).g);
    EXPECT_FLOAT_EQ(image.at(4, 4).r, 2.0f * image.at(4, 4).g);

    // Only one direction runs when the other radius rounds to 0.
    Image wide(9, 9);
    wide.set(4, 4, {1, 1, 1, 1});
    box_blur(wide, 4.0f, 0.5f);
    EXPECT_GT(wide.at(2, 4).r, 0.0f);
    EXPECT_EQ(wide.at(4, 3).r, 0.0f);

    Image untouched = ramp_image(6, 5);
    const Image before = untouched;
    box_blur(untouched, 0.0f, -3.0f);
    EXPECT_TRUE(same_bits(untouched, before));
}

TEST(BoxBlur, ConstantImagesStayConstant)
{
    for (const auto& size : {std::pair{1, 1}, std::pair{17, 3}, std::pair{40, 33}}) {
        Image image(size.first, size.second);
        for (size_t i = 0; i < image.data.size(); ++i) image.data[i] = 0.6f;
        box_blur(image, 9.0f, 30.0f);
        for (size_t i = 0; i < image.data.size(); ++i) EXPECT_NEAR(image.data[i], 0.6f, 2e-6f);
    }
}

TEST(BoxBlur, HugeAndNonNumberRadiiFinishWithinTheImageRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float r : {1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e9f, 500.0f}) {
        Image image = ramp_image(7, 5);
        box_blur(image, r, r);
        for (size_t i = 0; i < image.data.size(); ++i) {
            ASSERT_TRUE(std::isfinite(image.data[i])) << r;
            ASSERT_GE(image.data[i], -1e-6f) << r;
            ASSERT_LE(image.data[i], 1.0f + 1e-6f) << r;
        }
    }
}

// The passes filter whole images in place, rows in groups and columns in
// bundles, keeping only the samples a window still needs; every value must be
// what filtering each line on its own from a copy gives.
TEST(BoxBlur, PassesGiveTheBitsOfLineByLineFiltering)
{
    const auto line_by_line = [](Image image, int32_t h, int32_t v) {
        std::vector<float> copy;
        for (int pass = 0; pass < 3; ++pass) {
            if (h > 0)
                for (int32_t y = 0; y < image.height; ++y) {
                    copy.assign(image.row(y), image.row(y) + 4 * static_cast<size_t>(image.width));
                    box_blur_line(copy.data(), image.row(y), image.width, 4, h);
                }
            if (v > 0)
                for (int32_t x = 0; x < image.width; ++x) {
                    const int32_t stride = 4 * image.width;
                    copy.assign(image.data.data(), image.data.data() + image.data.size());
                    box_blur_line(copy.data() + 4 * x, image.pixel(x, 0), image.height, stride, v);
                }
        }
        return image;
    };
    // Sizes around the row groups (4) and column bundles (16); radii from 1 to
    // past the line and past the kept window.
    const struct {
        int32_t width, height;
        float rx, ry;
    } cases[] = {{37, 23, 2.0f, 2.0f},   {37, 23, 9.0f, 40.0f},   {1, 9, 2.0f, 5.0f},     {9, 1, 5.0f, 2.0f},
                 {16, 4, 30.0f, 3.0f},   {33, 7, 1.5f, 120.0f},   {20, 300, 450.0f, 260.0f},
                 {300, 6, 445.0f, 7.0f}, {18, 18, 70.0f, 70.0f}};
    for (const auto& c : cases) {
        Image image = ramp_image(c.width, c.height);
        for (size_t i = 0; i < image.data.size(); ++i) image.data[i] += static_cast<float>((i * 7919) % 101) / 97.0f;
        const Image expected = line_by_line(image, box_pass_radius(c.rx), box_pass_radius(c.ry));
        // The passes move down in bands, each behind the one before by its
        // window: from one row at a time to the whole image at once.
        for (int32_t band : {1, 2, 5, 16, c.height}) {
            Image banded = image;
            box_blur(banded, c.rx, c.ry, band);
            EXPECT_TRUE(same_bits(banded, expected))
                << c.width << "x" << c.height << " radii " << c.rx << ", " << c.ry << " band " << band;
        }
        // The passes divided among stages on threads of their own, each
        // stage behind the one before, from one row at a time to all at once.
        for (int32_t stages : {1, 2, 3, 6})
            for (int32_t band : {1, 3, c.height}) {
                Image staged = image;
                testing_support::with_workers(stages, [&] { box_blur_staged(staged, c.rx, c.ry, stages, band); });
                EXPECT_TRUE(same_bits(staged, expected)) << c.width << "x" << c.height << " radii " << c.rx << ", "
                                                         << c.ry << " stages " << stages << " band " << band;
            }
        Image out(c.width, c.height);
        box_blur(image, out, c.rx, c.ry);
        EXPECT_TRUE(same_bits(out, expected)) << c.width << "x" << c.height << " radii " << c.rx << ", " << c.ry;
        Image from_rows(c.width, c.height);
        box_blur(rows_of(image), from_rows, c.rx, c.ry);
        EXPECT_TRUE(same_bits(from_rows, expected)) << c.width << "x" << c.height << " radii " << c.rx << ", " << c.ry;
        box_blur(image, c.rx, c.ry);
        EXPECT_TRUE(same_bits(image, expected)) << c.width << "x" << c.height << " radii " << c.rx << ", " << c.ry;
    }
}

// A staged blur that hands its rows over as they are finished: every row once,
// started in order, each only when it and the `lag` rows below it hold their
// final bits, on a place below the stage count that runs one row at a time,
// with any number of stages, bands and weights; the picture read from rows.
// Where the staged form does not apply, nothing happens at all.
TEST(BoxBlur, RowsHandedOverAreFinishedInOrder)
{
    const struct {
        int32_t width, height;
        float rx, ry;
        int32_t lag;
    } cases[] = {{37, 23, 2.0f, 2.0f, 0}, {37, 23, 9.0f, 40.0f, 1}, {9, 30, 5.0f, 0.5f, 2},
                 {16, 40, 0.5f, 3.0f, 1}, {33, 7, 1.5f, 4.0f, 0},  {20, 12, 3.0f, 3.0f, 12}};
    for (const auto& c : cases) {
        Image image = ramp_image(c.width, c.height);
        for (size_t i = 0; i < image.data.size(); ++i) image.data[i] += static_cast<float>((i * 7919) % 101) / 97.0f;
        Image expected = image;
        box_blur(expected, c.rx, c.ry, c.height);
        const size_t row_floats = 4 * static_cast<size_t>(c.width);
        // Threads as many as stages, and a single one (no worker joins: the
        // stages run one after another on the caller).
        for (int32_t stages : {1, 2, 3})
            for (int32_t threads : {stages, 1})
            for (int32_t band : {1, 3, c.height})
                for (int32_t weight : {0, 2, 6}) {
                    Image out(c.width, c.height);
                    std::mutex mutex;
                    std::vector<int32_t> started, times(static_cast<size_t>(c.height), 0);
                    std::vector<std::atomic<int>> busy(static_cast<size_t>(stages));
                    bool finished = true, places_ok = true;
                    testing_support::with_workers(threads, [&] {
                        box_blur_staged_then_rows(
                            rows_of(image), out, c.rx, c.ry, stages, band, c.lag, weight,
                            [&](int32_t y, int32_t place) {
                                const bool place_free = place >= 0 && place < stages &&
                                                        busy[static_cast<size_t>(place)].fetch_add(1) == 0;
                                bool final = true;
                                for (int32_t r = y; r <= std::min(y + c.lag, c.height - 1); ++r)
                                    final = final && std::memcmp(out.row(r), expected.row(r),
                                                                 row_floats * sizeof(float)) == 0;
                                {
                                    const std::lock_guard lock(mutex);
                                    started.push_back(y);
                                    ++times[static_cast<size_t>(y)];
                                    finished = finished && final;
                                    places_ok = places_ok && place_free;
                                }
                                std::this_thread::yield(); // lets another place take the next row meanwhile
                                if (place >= 0 && place < stages) --busy[static_cast<size_t>(place)];
                            });
                    });
                    const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " stages " +
                                              std::to_string(stages) + " threads " + std::to_string(threads) +
                                              " band " + std::to_string(band) + " weight " + std::to_string(weight);
                    EXPECT_EQ(times, std::vector<int32_t>(static_cast<size_t>(c.height), 1)) << where;
                    if (stages == 1) {
                        EXPECT_TRUE(std::is_sorted(started.begin(), started.end())) << where;
                    }
                    EXPECT_TRUE(finished) << where;
                    EXPECT_TRUE(places_ok) << where;
                    EXPECT_TRUE(same_bits(out, expected)) << where;
                }
        // Three threads take the banded form: no rows are handed over, nothing
        // is prepared, and the output is not written.
        Image untouched(c.width, c.height);
        bool called = false;
        testing_support::with_workers(3, [&] {
            EXPECT_FALSE(box_blur_then_rows(
                rows_of(image), untouched, c.rx, c.ry, c.lag, 0, [&](int32_t) { called = true; },
                [&](int32_t, int32_t) { called = true; }));
        });
        EXPECT_FALSE(called);
        EXPECT_TRUE(same_bits(untouched, Image(c.width, c.height)));
    }
}

TEST(BoxBlur, SameBitsWithAnyThreadCount)
{
    Image reference = ramp_image(53, 71);
    testing_support::with_workers(1, [&] { box_blur(reference, 7.0f, 11.0f); });
    for (int threads : {2, 3}) {
        Image image = ramp_image(53, 71);
        testing_support::with_workers(threads, [&] { box_blur(image, 7.0f, 11.0f); });
        EXPECT_TRUE(same_bits(image, reference)) << threads;
    }
}

// Images of more than a band take the staged passes on one or two threads.
TEST(BoxBlur, LargeImagesGiveTheBandedBitsOnAnyThreadCount)
{
    for (const auto& radii : {std::pair{2.6f, 2.6f}, std::pair{5.0f, 0.5f}, std::pair{0.5f, 9.0f}}) {
        Image reference = ramp_image(1200, 240); // 4.6 MB
        box_blur(reference, radii.first, radii.second, 64);
        for (int threads : {1, 2, 3}) {
            Image image = ramp_image(1200, 240);
            // What the outputs hold is not read.
            Image out(image.width, image.height), from_rows(image.width, image.height);
            std::fill_n(out.data.data(), out.data.size(), std::numeric_limits<float>::quiet_NaN());
            std::fill_n(from_rows.data.data(), from_rows.data.size(), std::numeric_limits<float>::quiet_NaN());
            testing_support::with_workers(threads, [&] {
                box_blur(image, out, radii.first, radii.second);
                box_blur(rows_of(image), from_rows, radii.first, radii.second);
                box_blur(image, radii.first, radii.second);
            });
            EXPECT_TRUE(same_bits(image, reference)) << threads << " threads, radii " << radii.first << ", " << radii.second;
            EXPECT_TRUE(same_bits(out, reference)) << threads << " threads, radii " << radii.first << ", " << radii.second;
            EXPECT_TRUE(same_bits(from_rows, reference))
                << threads << " threads, radii " << radii.first << ", " << radii.second;
        }
    }
}

// --- sampling and resize ------------------------------------------------------

// Frame-sized working images are kept after a render for the next frame's;
// what comes back must be the block, cleared when asked, and copies of such
// images (done in chunks by the workers) must be whole.
TEST(LargeBuffers, KeptBlocksComeBackClearedAndCopiesAreWhole)
{
    const size_t floats = (size_t{9} << 20) / sizeof(float) + 3; // several chunks and a ragged end
    const float* first = nullptr;
    {
        FloatBuffer b(floats, true);
        for (size_t i = 0; i < floats; ++i) ASSERT_EQ(b[i], 0.0f);
        for (size_t i = 0; i < floats; ++i) b[i] = static_cast<float>(i % 1000) + 0.5f;
        first = b.data();
    }
    FloatBuffer again(floats, true);
    EXPECT_EQ(again.data(), first);
    for (size_t i = 0; i < floats; ++i) ASSERT_EQ(again[i], 0.0f) << i;

    for (size_t i = 0; i < floats; ++i) again[i] = static_cast<float>(i % 997);
    for (int workers : {1, 3}) {
        const FloatBuffer copy = testing_support::with_workers(workers, [&] { return FloatBuffer(again); });
        ASSERT_EQ(copy.size(), floats);
        EXPECT_EQ(std::memcmp(copy.data(), again.data(), floats * sizeof(float)), 0) << workers;
    }
}

TEST(SampleBilinear, ReadsPixelsInterpolatesAndHoldsTheEdges)
{
    const Image image = ramp_image(6, 5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto expect_pixel = [&](Rgba got, int32_t x, int32_t y) {
        const Rgba want = image.at(x, y);
        EXPECT_EQ(got.r, want.r);
        EXPECT_EQ(got.g, want.g);
        EXPECT_EQ(got.b, want.b);
        EXPECT_EQ(got.a, want.a);
    };
    expect_pixel(sample_bilinear(image, 3, 2), 3, 2);
    expect_pixel(sample_bilinear(image, 16, 0), 5, 0);
    expect_pixel(sample_bilinear(image, -1e30f, 1e30f), 0, 4);
    expect_pixel(sample_bilinear(image, nan, nan), 0, 0);
    expect_pixel(sample_bilinear(image, inf, -inf), 5, 0);

    const Rgba left = sample_bilinear(image, -5.0f, 2.5f);
    const Rgba p02 = image.at(0, 2), p03 = image.at(0, 3);
    EXPECT_EQ(left.r, p02.r + (p03.r - p02.r) * 0.5f);
    EXPECT_EQ(left.a, p02.a + (p03.a - p02.a) * 0.5f);

    const Rgba mid = sample_bilinear(image, 1.25f, 3.5f);
    const Rgba a = image.at(1, 3), b = image.at(2, 3), c = image.at(1, 4), d = image.at(2, 4);
    const float top = a.g + (b.g - a.g) * 0.25f;
    const float bottom = c.g + (d.g - c.g) * 0.25f;
    EXPECT_EQ(mid.g, top + (bottom - top) * 0.5f);
}

// A row shifted sideways, on every instruction set: the same columns and
// weights as axis_sample, at the edges, for NaN and huge shifts, and where
// x + offset rounds onto the next column.
TEST(SampleBilinear, AxisSamplesAlongARowAreAxisSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float offsets[] = {0.0f, 0.25f, -3.7f, 5.5f, 1e-7f, -1e-7f, 1e30f, -1e30f, nan};
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const int32_t size : {1, 2, 17, 40})
            for (const float offset : offsets) {
                std::vector<AxisSample> got(static_cast<size_t>(size) + 3);
                axis_samples_along(offset, size, size + 3, got.data());
                for (int32_t x = 0; x < size + 3; ++x) {
                    const AxisSample want = axis_sample(static_cast<float>(x) + offset, size);
                    const AxisSample& at = got[static_cast<size_t>(x)];
                    EXPECT_TRUE(at.i0 == want.i0 && at.i1 == want.i1 && at.f == want.f)
                        << hwy::TargetName(target) << " size " << size << " offset " << offset << " x " << x;
                }
            }
        hwy::SetSupportedTargetsForTest(0);
    }
}

// Path sums on every instruction set against sample_bilinear pixel by pixel,
// bit for bit: level, slanted and vertical paths, paths longer than the
// picture (held at both sides), sub-pixel and NaN offsets, runs of any start
// and length, with and without weights.
TEST(SamplePath, SumsAndMeansAreThoseOfSingleSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t width, height;
        float step_x, step_y; // offset of sample k: (k - middle) x step
        int32_t count, x0, x1;
    };
    const Case cases[] = {
        {37, 9, 1.3333334f, 0.0f, 31, 0, 37},  {37, 9, 0.7f, 0.45f, 12, 3, 30},   {300, 5, 4.2105265f, 0.0f, 96, 1, 300},
        {5, 7, -2.5f, 3.75f, 9, 0, 5},         {1, 4, 1.0f, 1.0f, 5, 0, 1},       {2, 3, 1e-7f, -0.5f, 4, 1, 2},
        {40, 6, 0.0f, 1.25f, 7, 0, 40},        {20, 3, 100.0f, 0.0f, 3, 0, 20},   {9, 9, nan, 0.5f, 3, 2, 9},
        {300, 4, -0.6f, 0.6f, 81, 17, 290},
    };
    for (const Case& c : cases) {
        const Image src = ramp_image(c.width, c.height);
        std::vector<float> ox(static_cast<size_t>(c.count)), oy(ox.size()), weight(ox.size());
        for (int32_t k = 0; k < c.count; ++k) {
            const float o = static_cast<float>(k) - static_cast<float>(c.count - 1) * 0.5f;
            ox[static_cast<size_t>(k)] = o * c.step_x;
            oy[static_cast<size_t>(k)] = o * c.step_y;
            weight[static_cast<size_t>(k)] = std::exp(static_cast<float>(k) * -0.3f);
        }
        const PathColumns columns = path_columns(ox.data(), c.count, c.width);
        const size_t floats = 4 * static_cast<size_t>(c.x1 - c.x0);
        for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            // Rows one at a time and in groups, which read neighbouring source
            // rows together away from the top and bottom.
            for (int32_t group = 1; group <= path_rows_most; ++group) {
                for (int32_t y0 = 0; y0 < c.height; y0 += group) {
                    const int32_t rows = std::min(group, c.height - y0);
                    const size_t all = floats * static_cast<size_t>(rows);
                    std::vector<float> sums(all), weighted(all), means(all);
                    sample_path_sums(src, columns, oy.data(), nullptr, y0, rows, c.x0, c.x1, sums.data());
                    sample_path_sums(src, columns, oy.data(), weight.data(), y0, rows, c.x0, c.x1, weighted.data());
                    sample_path_means(src, columns, oy.data(), y0, rows, c.x0, c.x1, means.data());
                    for (int32_t y = y0; y < y0 + rows; ++y) {
                        for (int32_t x = c.x0; x < c.x1; ++x) {
                            float want[4] = {}, want_weighted[4] = {};
                            for (int32_t k = 0; k < c.count; ++k) {
                                const Rgba s = sample_bilinear(src, ox[static_cast<size_t>(k)] + static_cast<float>(x),
                                                               oy[static_cast<size_t>(k)] + static_cast<float>(y));
                                const float v[4] = {s.r, s.g, s.b, s.a};
                                for (int i = 0; i < 4; ++i) {
                                    want[i] = want[i] + v[i];
                                    want_weighted[i] = want_weighted[i] + weight[static_cast<size_t>(k)] * v[i];
                                }
                            }
                            const size_t at = floats * static_cast<size_t>(y - y0) + 4 * static_cast<size_t>(x - c.x0);
                            for (int i = 0; i < 4; ++i) {
                                const auto where = [&] {
                                    return std::string(hwy::TargetName(target)) + " width " + std::to_string(c.width) +
                                           " count " + std::to_string(c.count) + " at " + std::to_string(x) + "," +
                                           std::to_string(y) + " in rows of " + std::to_string(group);
                                };
                                EXPECT_EQ(sums[at + i], want[i]) << where();
                                EXPECT_EQ(weighted[at + i], want_weighted[i]) << where();
                                EXPECT_EQ(means[at + i], want[i] / static_cast<float>(c.count)) << where();
                            }
                        }
                    }
                }
            }
            hwy::SetSupportedTargetsForTest(0);
        }
    }
}

TEST(ResizeArea, SizesAndSampleGrids)
{
    const Image src = ramp_image(12, 6);

    const Image same = resize_area(src, 12, 6);
    EXPECT_TRUE(same_bits(same, src)) << "own size copies exactly";

    const Image half = resize_area(src, 6, 3); // 2 x 2 samples placed on source pixels
    const Rgba q = half.at(2, 1);
    const Rgba p00 = src.at(4, 2), p10 = src.at(5, 2), p01 = src.at(4, 3), p11 = src.at(5, 3);
    EXPECT_EQ(q.r, (((p00.r + p10.r) + p01.r) + p11.r) / 4.0f);

    const Image third = resize_area(src, 4, 2); // 3 x 3 blocks
    float sum = 0.0f;
    for (int32_t y = 3; y < 6; ++y)
        for (int32_t x = 3; x < 6; ++x) sum += src.at(x, y).b;
    EXPECT_NEAR(third.at(1, 1).b, sum / 9.0f, 1e-6f);

    for (const auto& size : {std::pair{0, 0}, std::pair{-3, 1}, std::pair{1, -7}}) {
        const Image tiny = resize_area(src, size.first, size.second);
        ASSERT_EQ(tiny.width, 1);
        ASSERT_EQ(tiny.height, 1);
        float all = 0.0f;
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 12; ++x) all += src.at(x, y).a;
        EXPECT_NEAR(tiny.at(0, 0).a, all / 72.0f, 1e-6f);
    }
}

TEST(ResizeArea, FractionalReductionAndEnlargement)
{
    // 100 -> 30 wide: four samples per axis, 0.8333 source pixels apart.
    Image line(100, 1);
    for (int32_t x = 0; x < 100; ++x) line.set(x, 0, {static_cast<float>(x), 0, 0, 1});
    const Image reduced = resize_area(line, 30, 1);
    const float sx = 100.0f / 30.0f;
    float sum = 0.0f;
    for (int l = 0; l < 4; ++l) sum = sum + ((static_cast<float>(l) + 0.5f) / 4.0f + 7.0f) * sx - 0.5f;
    EXPECT_FLOAT_EQ(reduced.at(7, 0).r, sum / 4.0f);

    // 10 -> 20 wide: one sample at (i + 0.5) x 0.5 - 0.5; the first reads -0.25, held at 0.
    Image small(10, 1);
    for (int32_t x = 0; x < 10; ++x) small.set(x, 0, {static_cast<float>(x), 0, 0, 1});
    const Image enlarged = resize_area(small, 20, 1);
    EXPECT_EQ(enlarged.at(0, 0).r, 0.0f);
    EXPECT_EQ(enlarged.at(1, 0).r, 0.25f);
    EXPECT_EQ(enlarged.at(19, 0).r, 9.0f);
}

// A picture read row by row (a frame, say) is reduced band by band: each output
// row converts only the rows its samples need. The values must be those of the
// whole image, whatever the ratio.
TEST(ResizeArea, RowByRowGivesTheBitsOfTheWholeImage)
{
    const struct {
        int32_t w, h, out_w, out_h;
    } cases[] = {{1920, 9, 480, 2}, {97, 61, 23, 17}, {1, 9, 1, 3}, {9, 1, 2, 1},
                 {37, 23, 37, 23},  {5, 3, 17, 11},   {64, 64, 1, 1}};
    for (const auto& c : cases) {
        Image src = ramp_image(c.w, c.h);
        for (size_t i = 0; i < src.data.size(); ++i) src.data[i] += static_cast<float>((i * 7919) % 101) / 97.0f;
        for (int workers : {1, 3}) {
            const Image whole = resize_area(src, c.out_w, c.out_h);
            const Image by_rows =
                testing_support::with_workers(workers, [&] { return resize_area(rows_of(src), c.out_w, c.out_h); });
            EXPECT_TRUE(same_bits(by_rows, whole)) << c.w << "x" << c.h << " to " << c.out_w << "x" << c.out_h;
        }
    }
}

// Samples of a frame's pixel pairs on every instruction set against
// sample_bilinear of its working image, bit for bit: frames one pixel wide or
// tall, padded rows, transparent pixels, positions at and past every edge,
// -0, between pixels, huge and NaN, in runs with whole vectors and a tail.
TEST(PixelPairs, SamplesAreThoseOfTheWorkingImage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int32_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {37, 23}, {64, 5}};
    for (const auto& size : sizes) {
        testing_support::TestFrame frame = testing_support::test_picture(size[0], size[1], 12);
        const HostFrame host = frame.host();
        const Image image = image_from_frame(host);
        const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
        std::vector<float> xs, ys;
        const float specials[] = {0.0f, -0.0f, -0.5f, w - 1.0f, w - 0.75f, w, 1e30f, -1e30f, inf, -inf, nan, 1e-7f};
        for (const float x : specials)
            for (const float y : {0.0f, -0.0f, h - 1.0f, h - 0.25f, -3.0f, h + 7.5f, nan}) xs.push_back(x), ys.push_back(y);
        for (int32_t i = 0; i < 61; ++i) {
            xs.push_back(static_cast<float>(i) * 0.37f * w / 16.0f - 1.0f);
            ys.push_back(static_cast<float>(i % 13) * 0.29f * h / 3.0f - 0.5f);
        }
        const auto count = static_cast<int32_t>(xs.size());
        for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            const PixelPairs pairs = pixel_pairs(host);
            std::vector<float> got(4 * xs.size());
            sample_points(pairs, xs.data(), ys.data(), count, got.data());
            for (int32_t i = 0; i < count; ++i) {
                const Rgba want = sample_bilinear(image, xs[static_cast<size_t>(i)], ys[static_cast<size_t>(i)]);
                const float wanted[4] = {want.r, want.g, want.b, want.a};
                EXPECT_EQ(std::memcmp(got.data() + 4 * i, wanted, sizeof wanted), 0)
                    << hwy::TargetName(target) << " " << size[0] << "x" << size[1] << " sample " << i << " at "
                    << xs[static_cast<size_t>(i)] << ", " << ys[static_cast<size_t>(i)];
            }
            hwy::SetSupportedTargetsForTest(0);
        }
    }
}

// A box of pixels counts as opaque only if every alpha byte in it is 255:
// one pixel a shade short, in any block (the last ones cut short), makes
// every box that holds it not opaque; boxes two blocks away stay opaque.
TEST(OpaqueBlocks, ABoxIsOpaqueOnlyIfEveryPixelInItIs)
{
    const int32_t w = 40, h = 35, block = OpaqueBlocks::block_size;
    testing_support::TestFrame frame(w, h, 8);
    frame.fill(10, 20, 30, 255);
    EXPECT_TRUE(opaque_blocks(frame.host()).opaque(0, 0, w - 1, h - 1));
    const int32_t spots[][2] = {{0, 0}, {15, 15}, {16, 16}, {17, 3}, {39, 34}, {0, 34}, {39, 0}};
    const int32_t edges[] = {0, 1, 14, 15, 16, 17, 30, 31, 32, 33, 34, 39};
    for (const auto& spot : spots) {
        testing_support::TestFrame one = frame;
        one.px(spot[0], spot[1])[3] = 254;
        const OpaqueBlocks blocks = opaque_blocks(one.host());
        for (const int32_t x0 : edges)
            for (const int32_t x1 : edges)
                for (const int32_t y0 : edges)
                    for (const int32_t y1 : edges) {
                        if (x0 > x1 || y0 > y1 || x1 >= w || y1 >= h) continue;
                        const bool holds = spot[0] >= x0 && spot[0] <= x1 && spot[1] >= y0 && spot[1] <= y1;
                        const bool far = x1 / block + 1 < spot[0] / block || x0 / block > spot[0] / block + 1 ||
                                         y1 / block + 1 < spot[1] / block || y0 / block > spot[1] / block + 1;
                        const bool opaque = blocks.opaque(x0, y0, x1, y1);
                        const std::string box = std::to_string(spot[0]) + "," + std::to_string(spot[1]) + " and " +
                                                std::to_string(x0) + ".." + std::to_string(x1) + ", " +
                                                std::to_string(y0) + ".." + std::to_string(y1);
                        if (holds) {
                            EXPECT_FALSE(opaque) << box;
                        }
                        if (far) {
                            EXPECT_TRUE(opaque) << box;
                        }
                    }
    }
}

// A frame reduced by a whole factor has every sample on a pixel, and its sums
// add the pixels themselves; any factor must give the bits of the bilinear
// samples of the frame's working image.
TEST(ResizeArea, FrameRowsGiveTheBitsOfItsWorkingImage)
{
    const struct {
        int32_t w, h, out_w, out_h;
    } cases[] = {{64, 48, 16, 12}, {1920, 8, 480, 2}, {12, 9, 4, 3},   {37, 23, 37, 23},
                 {97, 61, 23, 17}, {65, 48, 16, 12},  {1, 9, 1, 3},    {5, 3, 17, 11}};
    for (const auto& c : cases) {
        testing_support::TestFrame frame = testing_support::test_picture(c.w, c.h, 12);
        const HostFrame host = frame.host();
        const Image whole = resize_area(image_from_frame(host), c.out_w, c.out_h);
        EXPECT_TRUE(same_bits(resize_area(rows_of(host), c.out_w, c.out_h), whole))
            << c.w << "x" << c.h << " to " << c.out_w << "x" << c.out_h;
    }
}

// Sizes that do not divide take the separable form (blends along the source
// rows kept for the output rows that share them): on every instruction set it
// must give the bits of the plain grid of sample_bilinear, also at odd output
// widths and where the samples reach the last row and column.
TEST(ResizeArea, SeparableFormGivesThePlainGridSums)
{
    const struct {
        int32_t w, h, out_w, out_h;
    } cases[] = {{127, 65, 42, 21}, {97, 61, 23, 17}, {520, 24, 173, 8}, {33, 21, 64, 9}, {64, 7, 3, 1}};
    for (const auto& c : cases) {
        Image src = ramp_image(c.w, c.h);
        for (size_t i = 0; i < src.data.size(); ++i) src.data[i] += static_cast<float>((i * 7919) % 101) / 97.0f;
        const float sx = static_cast<float>(c.w) / static_cast<float>(c.out_w);
        const float sy = static_cast<float>(c.h) / static_cast<float>(c.out_h);
        const int32_t nx = std::max(static_cast<int32_t>(std::ceil(sx)), 1);
        const int32_t ny = std::max(static_cast<int32_t>(std::ceil(sy)), 1);
        Image want(c.out_w, c.out_h);
        for (int32_t j = 0; j < c.out_h; ++j)
            for (int32_t i = 0; i < c.out_w; ++i) {
                float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                for (int32_t k = 0; k < ny; ++k)
                    for (int32_t l = 0; l < nx; ++l) {
                        const float px = ((static_cast<float>(l) + 0.5f) / static_cast<float>(nx) +
                                          static_cast<float>(i)) * sx - 0.5f;
                        const float py = ((static_cast<float>(k) + 0.5f) / static_cast<float>(ny) +
                                          static_cast<float>(j)) * sy - 0.5f;
                        const Rgba s = sample_bilinear(src, px, py);
                        sum[0] = sum[0] + s.r;
                        sum[1] = sum[1] + s.g;
                        sum[2] = sum[2] + s.b;
                        sum[3] = sum[3] + s.a;
                    }
                const float n = static_cast<float>(nx * ny);
                want.set(i, j, {sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n});
            }
        for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            for (int workers : {1, 3}) {
                const Image got =
                    testing_support::with_workers(workers, [&] { return resize_area(rows_of(src), c.out_w, c.out_h); });
                EXPECT_TRUE(same_bits(got, want)) << c.w << "x" << c.h << " to " << c.out_w << "x" << c.out_h << ", "
                                                  << hwy::TargetName(target) << ", " << workers << " workers";
            }
            hwy::SetSupportedTargetsForTest(0);
        }
    }
}

TEST(ResizeArea, SameBitsWithAnyThreadCount)
{
    const Image src = ramp_image(97, 61);
    const Image reference = testing_support::with_workers(1, [&] { return resize_area(src, 23, 17); });
    EXPECT_TRUE(same_bits(testing_support::with_workers(3, [&] { return resize_area(src, 23, 17); }), reference));
}

// --- hash and noise --------------------------------------------------------------

TEST(Hash, PublishedValues)
{
    struct Case {
        int32_t x, y;
        uint32_t seed;
        uint32_t top24;
    };
    const Case cases[] = {{0, 0, 0, 0},
                          {1, 0, 0, 0x6D523710u >> 8},
                          {0, 1, 0, 0xA11E2AEAu >> 8},
                          {0, 0, 1, 0x24009C6Du >> 8},
                          {7, 3, 5, 0x572C3669u >> 8},
                          {-1, 0, 0, 0x81AF2019u >> 8}};
    for (const Case& c : cases)
        EXPECT_EQ(hash_unit(c.x, c.y, c.seed), static_cast<float>(c.top24) * 0x1p-24f) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(hash_unit(1, 0, 0), 0.42703575f);
    EXPECT_FLOAT_EQ(hash_unit(7, 3, 5), 0.34051836f);
    EXPECT_NE(hash_unit(3, 4, 9), hash_unit(4, 3, 9)) << "x and y are mixed in a fixed order";
}

TEST(Noise, LatticeValuesContinuityAndOctaves)
{
    EXPECT_EQ(value_noise(3.0f, 4.0f, 9), hash_unit(3, 4, 9));
    EXPECT_FLOAT_EQ(value_noise(3.0f, 4.0f, 9), 0.27504456f);
    // Continuous across cell borders, negative cells included.
    for (float x : {-1.0f, 0.0f, 5.0f}) {
        EXPECT_NEAR(value_noise(x - 1e-4f, 2.25f, 1), value_noise(x, 2.25f, 1), 1e-3f);
        EXPECT_NEAR(value_noise(x + 1e-4f, 2.25f, 1), value_noise(x, 2.25f, 1), 1e-3f);
    }
    EXPECT_EQ(value_noise(-0.5f, 0.0f, 1),
              hash_unit(-1, 0, 1) + (hash_unit(0, 0, 1) - hash_unit(-1, 0, 1)) * 0.5f);
    EXPECT_NEAR(fractal_noise(0.5f, 0.5f, 1, 3), 0.44772f, 1e-5f);
    EXPECT_NEAR(fractal_noise(10.25f, 3.5f, 31, 3), 0.70350f, 1e-5f);
    // Far-away and non-number coordinates are defined.
    const float far = value_noise(1e30f, -1e30f, 4);
    EXPECT_TRUE(far >= 0.0f && far <= 1.0f);
    EXPECT_TRUE(std::isnan(value_noise(std::nanf(""), 0.0f, 4)));
}

TEST(Noise, RowCachedNoiseGivesExactlyTheSameValues)
{
    // Walks like an effect's row loop (steps smaller and larger than a cell,
    // crossing zero), then jumps to far, infinite and non-number positions.
    ValueNoise value(9);
    FractalNoise fractal(31, 3);
    FractalNoise many(5, 11); // more octaves than the cache holds
    std::vector<std::pair<float, float>> positions;
    for (int i = -300; i < 300; ++i) positions.emplace_back(static_cast<float>(i) * 0.0371f, -2.5f + i * 0.001f);
    for (int i = 0; i < 50; ++i) positions.emplace_back(static_cast<float>(i) * 1.7f, 3.25f);
    const float inf = std::numeric_limits<float>::infinity();
    for (float far : {1e30f, -1e30f, inf, -inf, std::nanf(""), 2.1e9f, -2.2e9f}) positions.emplace_back(far, 0.5f);
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const auto& [x, y] : positions) {
        EXPECT_TRUE(same(value(x, y), value_noise(x, y, 9))) << x << "," << y;
        EXPECT_TRUE(same(fractal(x, y), fractal_noise(x, y, 31, 3))) << x << "," << y;
        EXPECT_TRUE(same(many(x, y), fractal_noise(x, y, 5, 11))) << x << "," << y;
    }
}

TEST(Noise, NoiseRowsGiveExactlyTheSameValues)
{
    // Columns like a row of pixels, with steps smaller and larger than a cell
    // and crossing zero (their lattice columns lie close together); the same
    // with far, infinite and non-number ones among them; and a lone column
    // whose lattice column is the last int32 (the next one wraps). Rows that
    // stay in a cell, step to the next one, jump back and go far.
    std::vector<float> near;
    for (int i = -40; i < 200; ++i) near.push_back(static_cast<float>(i) * 0.2f);
    for (int i = 0; i < 20; ++i) near.push_back(static_cast<float>(i) * 1.7f - 5.0f);
    std::vector<float> with_far = near;
    const float inf = std::numeric_limits<float>::infinity();
    for (float far : {1e30f, -1e30f, inf, -inf, std::nanf(""), 2.1e9f, -2.2e9f}) with_far.push_back(far);
    const std::vector<float> lone = {3e9f};
    std::vector<float> rows;
    for (int i = -30; i < 30; ++i) rows.push_back(static_cast<float>(i) * 0.3f);
    for (float y : {-2.0f, 7.5f, 7.5f, 1e30f, inf, std::nanf(""), 0.25f}) rows.push_back(y);
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const std::vector<float>* const column_sets[] = {&near, &with_far, &lone};
    for (const std::vector<float>* columns : column_sets) {
        NoiseRows value = NoiseRows::value(*columns, 71);
        NoiseRows fractal = NoiseRows::fractal(*columns, 31, 3);
        NoiseRows many = NoiseRows::fractal(*columns, 5, 11);
        std::vector<float> got(columns->size());
        for (float y : rows) {
            auto expect = [&](const char* what, auto reference) {
                for (size_t i = 0; i < columns->size(); ++i)
                    ASSERT_TRUE(same(got[i], reference((*columns)[i], y))) << what << " " << (*columns)[i] << "," << y;
            };
            value.row(y, got.data());
            expect("value", [](float x, float y) { return value_noise(x, y, 71); });
            fractal.row(y, got.data());
            expect("fractal", [](float x, float y) { return fractal_noise(x, y, 31, 3); });
            many.row(y, got.data());
            expect("eleven octaves", [](float x, float y) { return fractal_noise(x, y, 5, 11); });
        }
    }
}

// --- colour ------------------------------------------------------------------------

TEST(Colour, HueToRgbTurnsAndSectors)
{
    struct Case {
        float hue;
        Rgb rgb;
    };
    const Case cases[] = {
        {0, {1, 0, 0}},          {60, {1, 1, 0}},   {120, {0, 1, 0}}, {180, {0, 0.99999976f, 1}},
        {240, {0, 0, 1}},        {300, {1, 0, 0.99999952f}},          {360, {1, 0, 0}},
        {720, {1, 0, 0}},        {-60, {1, 0, 0.99999952f}},
    };
    for (const Case& c : cases) {
        const Rgb got = hue_to_rgb(c.hue, 1.0f, 1.0f);
        EXPECT_EQ(got.r, c.rgb.r) << c.hue;
        EXPECT_EQ(got.g, c.rgb.g) << c.hue;
        EXPECT_EQ(got.b, c.rgb.b) << c.hue;
    }
    const Rgb grey = hue_to_rgb(97.0f, 0.0f, 0.4f);
    EXPECT_EQ(grey.r, 0.4f);
    EXPECT_EQ(grey.g, 0.4f);
    EXPECT_EQ(grey.b, 0.4f);
    const Rgb nan = hue_to_rgb(std::nanf(""), 1.0f, 1.0f); // defined, not a crash
    (void)nan;
}

TEST(Colour, LumaWeights)
{
    EXPECT_EQ(luma(1, 1, 1), 1.0f);
    EXPECT_EQ(luma(1, 0, 0), 0.2126f);
    EXPECT_EQ(luma(0, 1, 0), 0.7152f);
    EXPECT_EQ(luma(0, 0, 1), 0.0722f);
    EXPECT_EQ(clamp01(std::nanf("")), 0.0f);
    EXPECT_EQ(clamp01(-2.0f), 0.0f);
    EXPECT_EQ(clamp01(2.0f), 1.0f);
    EXPECT_EQ(clamp01(0.3f), 0.3f);
}

} // namespace
} // namespace brimbox
