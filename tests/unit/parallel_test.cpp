// The parallel loop and the working image.
#include <gtest/gtest.h>
#include <oneapi/tbb/info.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "support/workers.h"
#include "toolkit/image.h"
#include "toolkit/parallel.h"

namespace brimbox {
namespace {

using testing_support::with_workers;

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

// A scratch that knows which thread made it.
struct OwnedScratch {
    std::thread::id owner = std::this_thread::get_id();
};

TEST(ParallelFor, VisitsEveryIndexOnceAndNoScratchIsShared)
{
    // Both ways of dealing out the indices: short blocks, and long runs.
    const auto loops = {+[](int32_t n, const std::function<OwnedScratch()>& make,
                            const std::function<void(int32_t, OwnedScratch&)>& body) { parallel_for(n, make, body); },
                        +[](int32_t n, const std::function<OwnedScratch()>& make,
                            const std::function<void(int32_t, OwnedScratch&)>& body) {
                            parallel_for_in_runs(n, make, body);
                        }};
    for (const auto loop : loops)
        for (int workers : {1, 2, 3, 7}) {
            std::vector<int> visits(1000, 0);
            std::atomic<int> scratch_made{0}, foreign_scratch{0};
            with_workers(workers, [&] {
                loop(
                    1000,
                    [&] {
                        ++scratch_made;
                        return OwnedScratch{};
                    },
                    [&](int32_t i, OwnedScratch& scratch) {
                        ++visits[i];
                        if (scratch.owner != std::this_thread::get_id()) ++foreign_scratch;
                    });
            });
            for (int v : visits) EXPECT_EQ(v, 1);
            EXPECT_EQ(foreign_scratch.load(), 0) << workers;
            EXPECT_GE(scratch_made.load(), 1);
            EXPECT_LE(scratch_made.load(), workers);
        }
}

TEST(ParallelFor, OneWorkerRunsTheIndicesInOrderWithOneScratch)
{
    std::vector<int32_t> order;
    int scratch_made = 0;
    with_workers(1, [&] {
        parallel_for(
            1000, [&] { return ++scratch_made; }, [&](int32_t i, int&) { order.push_back(i); });
    });
    ASSERT_EQ(order.size(), 1000u);
    for (int32_t i = 0; i < 1000; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(scratch_made, 1);
}

// Scratch is made by the threads that take work, not by every thread there is.
TEST(ParallelFor, ScratchIsMadeOnlyWhereWorkIsTaken)
{
    std::atomic<int> scratch_made{0};
    with_workers(7, [&] {
        parallel_for(
            1, [&] { return ++scratch_made; }, [](int32_t, int&) {});
    });
    EXPECT_EQ(scratch_made.load(), 1);
}

TEST(ParallelFor, NothingRunsForEmptyRanges)
{
    int calls = 0;
    parallel_for(0, [&](int32_t) { ++calls; });
    parallel_for(-5, [&](int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// Host threads may run loops at once; each loop's indices and scratch stay its own.
TEST(ParallelFor, LoopsFromManyHostThreadsAtOnceStaySeparate)
{
    constexpr int host_threads = 6;
    std::vector<std::vector<int>> sums(host_threads);
    std::vector<std::thread> hosts;
    for (int t = 0; t < host_threads; ++t)
        hosts.emplace_back([&sums, t] {
            std::vector<int>& sum = sums[t];
            sum.assign(2000, 0);
            for (int round = 0; round < 20; ++round)
                parallel_for(
                    2000, [t] { return std::vector<int>(1, t); },
                    [&](int32_t i, std::vector<int>& scratch) { sum[i] += scratch[0] + 1; });
        });
    for (std::thread& host : hosts) host.join();
    for (int t = 0; t < host_threads; ++t)
        for (int s : sums[t]) ASSERT_EQ(s, 20 * (t + 1));
}

// Renders at work at the same time share the cores instead of each adding
// workers to a machine that is busy already; one render alone may use all.
TEST(ParallelFor, RendersAtWorkTogetherShareTheCores)
{
    const int cores = oneapi::tbb::info::default_concurrency();
    if (cores < 2) GTEST_SKIP() << "one core";
    with_workers(cores, [&] {
        EXPECT_EQ(detail::loop_threads(), cores);
        const RenderTurn first;
        EXPECT_EQ(detail::loop_threads(), cores);
        std::atomic<bool> second_works{false}, second_may_end{false};
        std::thread second([&] {
            const RenderTurn turn;
            second_works = true;
            while (!second_may_end.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!second_works.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(detail::loop_threads(), cores / 2);
        second_may_end = true;
        second.join();
        EXPECT_EQ(detail::loop_threads(), cores);
    });
}

// A child made by fork() while the parent's workers exist runs loops on
// workers of its own (the parent's are not there), whatever the parent's
// threads were doing at the fork.
TEST(ParallelFor, LoopsRunInAChildMadeByFork)
{
    std::atomic<bool> stop{false};
    std::thread busy_host([&stop] {
        std::vector<int> rows(4000);
        while (!stop.load()) with_workers(3, [&] { parallel_for(4000, [&](int32_t i) { rows[i] = i; }); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20); // a hang ends the child, and the test fails
            std::vector<std::atomic<int>> visits(2000);
            std::atomic<int> threads_seen{0};
            // Indices slow enough that a worker that exists takes some.
            with_workers(2, [&] {
                parallel_for(
                    2000,
                    [&] {
                        ++threads_seen;
                        return NoScratch{};
                    },
                    [&](int32_t i, NoScratch&) {
                        ++visits[i];
                        std::this_thread::sleep_for(std::chrono::microseconds(20));
                    });
            });
            bool once = true;
            for (auto& v : visits) once = once && v.load() == 1;
            _exit(once ? (threads_seen.load() == 2 ? 0 : 3) : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    stop = true;
    busy_host.join();
}

// A worker steps off the core of the loop's caller without being tied to the
// core it goes to: its affinity afterwards is what it was.
TEST(ParallelFor, SteppingOffACoreMovesTheThreadAndKeepsItsAffinity)
{
    std::thread([] {
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one core allowed";
        const int cpu = sched_getcpu();
        ASSERT_GE(cpu, 0);
        detail::step_off_cpu(cpu);
        EXPECT_NE(sched_getcpu(), cpu);
        cpu_set_t after;
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &allowed));

        // With one core allowed there is nowhere to go, and nothing changes.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        detail::step_off_cpu(cpu);
        EXPECT_EQ(sched_getcpu(), cpu);
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &one));
    }).join();
}

// A thread held up in the middle of its block holds up only the index it is
// on: the others take the rest of its block. Without that, index 0 waits here
// for indices its own block still holds, until it gives up.
TEST(ParallelFor, OthersTakeTheRestOfTheBlockOfAThreadHeldUp)
{
    constexpr int32_t n = 1000;
    std::vector<std::atomic<int>> visits(n);
    std::atomic<int32_t> others_done{0};
    bool others_finished = false;
    with_workers(2, [&] {
        parallel_for(n, [&](int32_t i) {
            ++visits[static_cast<size_t>(i)];
            if (i != 0) {
                ++others_done;
                return;
            }
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (others_done.load() < n - 1 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            others_finished = others_done.load() == n - 1;
        });
    });
    EXPECT_TRUE(others_finished);
    for (const auto& v : visits) EXPECT_EQ(v.load(), 1);
}

// A worker that a waiting caller moved to its own core has all its cores back
// in the next loop.
TEST(ParallelFor, AWorkerMovedToTheCallersCoreGetsItsCoresBack)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one core allowed";
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> workers_held{0}, workers_seen{0}, workers_narrowed{0};
    with_workers(2, [&] {
        // The caller runs out of indices long before the worker leaves.
        parallel_for(16, [&](int32_t) {
            const bool on_worker = std::this_thread::get_id() != caller;
            if (on_worker) ++workers_held;
            std::this_thread::sleep_for(std::chrono::milliseconds(on_worker ? 20 : 1));
        });
        parallel_for(100, [&](int32_t) {
            if (std::this_thread::get_id() != caller) {
                cpu_set_t now;
                ++workers_seen;
                if (sched_getaffinity(0, sizeof now, &now) != 0 || !CPU_EQUAL(&now, &allowed)) ++workers_narrowed;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
    });
    if (workers_held.load() == 0 || workers_seen.load() == 0) GTEST_SKIP() << "the worker joined neither loop";
    EXPECT_EQ(workers_narrowed.load(), 0);
}

TEST(ParallelFor, AllocationFailureInsideTheLoopComesOutAsBadAlloc)
{
    // A failing body on one index: with one worker, nothing after it runs.
    for (int workers : {1, 3}) {
        std::atomic<int32_t> last{-1};
        const auto fail_at_57 = [&] {
            parallel_for(100, [&](int32_t i) {
                if (i == 57) throw std::bad_alloc();
                if (i > last.load()) last.store(i);
            });
        };
        EXPECT_THROW(with_workers(workers, fail_at_57), std::bad_alloc);
        if (workers == 1) {
            EXPECT_EQ(last.load(), 56);
        }
    }
    // Failing scratch: no index runs without it.
    std::atomic<int> ran{0};
    const auto failing_scratch = [&] {
        parallel_for(
            100, []() -> int { throw std::bad_alloc(); }, [&](int32_t, int&) { ++ran; });
    };
    EXPECT_THROW(with_workers(3, failing_scratch), std::bad_alloc);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_THROW(parallel_for(
                     10, [] { return FloatBuffer(size_t{1} << 60, true); }, [](int32_t, FloatBuffer&) {}),
                 std::bad_alloc);
}

} // namespace
} // namespace brimbox
