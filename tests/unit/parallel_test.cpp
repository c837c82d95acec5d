// The parallel loop and the working image.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <new>
#include <vector>

#include "toolkit/image.h"

namespace brimbox {
namespace {

TEST(Image, NewImagesAreTransparentBlackAndEmptySizesHoldNothing)
{
    const Image image(5, 3);
    ASSERT_EQ(image.data.size(), 60u);
    for (size_t i = 0; i < image.data.size(); ++i) EXPECT_EQ(image.data[i], 0.0f);
    EXPECT_EQ(Image(0, 7).data.size(), 0u);
    EXPECT_EQ(Image(7, 0).data.size(), 0u);
    EXPECT_EQ(Image(-3, 7).data.size(), 0u);
}

TEST(Image, CopiesOwnTheirPixels)
{
    Image a(2, 2);
    a.set(1, 1, {0.1f, 0.2f, 0.3f, 0.4f});
    Image b = a;
    b.set(1, 1, {1, 1, 1, 1});
    EXPECT_EQ(a.at(1, 1).r, 0.1f);
    Image c = std::move(b);
    EXPECT_EQ(c.at(1, 1).r, 1.0f);
    EXPECT_EQ(b.data.size(), 0u);
}

TEST(ParallelFor, VisitsEveryIndexOnceInBlocksWithPerThreadScratch)
{
    for (int threads : {1, 2, 3, 7}) {
        omp_set_num_threads(threads);
        std::vector<int> visits(1000, 0);
        std::vector<int> owner(1000, -1);
        std::atomic<int> scratch_made{0};
        parallel_for(
            1000,
            [&] {
                ++scratch_made;
                return omp_get_thread_num();
            },
            [&](int32_t i, int& thread) {
                ++visits[i];
                owner[i] = thread;
            });
        for (int v : visits) EXPECT_EQ(v, 1);
        // Static schedule: each thread's indices form one contiguous block.
        int changes = 0;
        for (int i = 1; i < 1000; ++i) changes += owner[i] != owner[i - 1];
        EXPECT_LE(changes, threads - 1);
        EXPECT_LE(scratch_made.load(), threads);
    }
    omp_set_num_threads(omp_get_num_procs());
}

TEST(ParallelFor, NothingRunsForEmptyRanges)
{
    int calls = 0;
    parallel_for(0, [&](int32_t) { ++calls; });
    parallel_for(-5, [&](int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ParallelFor, AllocationFailureInsideTheLoopComesOutAsBadAlloc)
{
    omp_set_num_threads(3);
    // A failing body on one index, and a failing scratch on one thread.
    EXPECT_THROW(parallel_for(100,
                              [](int32_t i) {
                                  if (i == 57) throw std::bad_alloc();
                              }),
                 std::bad_alloc);
    EXPECT_THROW(parallel_for(
                     100,
                     [] {
                         if (omp_get_thread_num() == 1) throw std::bad_alloc();
                         return 0;
                     },
                     [](int32_t, int&) {}),
                 std::bad_alloc);
    EXPECT_THROW(parallel_for(
                     10, [] { return FloatBuffer(size_t{1} << 60, true); }, [](int32_t, FloatBuffer&) {}),
                 std::bad_alloc);
    omp_set_num_threads(omp_get_num_procs());
}

} // namespace
} // namespace brimbox
