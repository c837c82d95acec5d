// The one way loops over rows or columns run in parallel.
//
// The loops run on oneTBB, because the pack lives inside busy editors: its
// workers are one pool per process shared by every host thread that renders
// (and by the host's own oneTBB work), an idle worker sleeps instead of
// spinning against the host, and rows are handed out in blocks as workers
// become free, so a worker that shares its core with a busy host thread takes
// fewer rows instead of holding up the loop. Bodies write only their own row
// or column, so neither the blocks nor the number of threads change a byte.
//
// A worker that finds itself on the core of the thread that started the loop
// moves to another core the process may use (see step_off_cpu). Linux wakes a
// worker on the core of the thread that woke it; beside a busy host thread the
// two threads of a render then share one core while the busy thread has the
// other, and the render gets one core where it could have one and a half.
//
// Nothing may leave a loop body towards the runtime, so every throw inside is
// caught there; the loop then skips its remaining indices and rethrows
// std::bad_alloc once all blocks have joined. The only things that throw in a
// loop are allocations, ours and the runtime's.
#pragma once

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace brimbox {

struct NoScratch {};

// Keeps the runtime loaded and its workers joinable for as long as this
// library is; see parallel.cpp.
void hold_parallel_runtime();

// Held by a render while it works: at most as many renders of this process
// work at once as the machine has hardware threads, and the rest wait asleep
// for a turn. Host threads beyond that only time-share the cores, and their
// working images together outgrow the caches: eight Spin Blur renders at once
// on two cores took twice as long as the same renders one after another,
// against no loss with the turns.
class RenderTurn {
public:
    RenderTurn();
    ~RenderTurn();
    RenderTurn(const RenderTurn&) = delete;
    RenderTurn& operator=(const RenderTurn&) = delete;
};

namespace detail {

// Moves the calling thread off `cpu` to another core its affinity allows, and
// leaves its affinity as it was: where it runs next is the kernel's choice
// again. Nothing happens when no other core is allowed or the calls fail.
void step_off_cpu(int cpu) noexcept;

// The loop itself: body(i, scratch_of_this_thread()) for every i, in blocks.
template <class ScratchOfThisThread, class Body>
void run_blocks(int32_t n, ScratchOfThisThread&& scratch_of_this_thread, Body&& body)
{
    std::atomic<bool> failed{false};
    const int caller_cpu = sched_getcpu();
    const std::thread::id caller = std::this_thread::get_id();
    try {
        // Isolated: while this call waits for its blocks, its thread runs
        // only blocks of this loop, never other work of a host that uses
        // oneTBB itself (which could hold this render up for as long as it runs).
        oneapi::tbb::this_task_arena::isolate([&] {
            // Blocks of at most 1/8 of a thread's share, every one of them
            // open to any thread: a thread that is descheduled holds up only
            // the block it is running.
            const int32_t threads = oneapi::tbb::this_task_arena::max_concurrency();
            const int32_t block_size = std::max<int32_t>(1, n / (8 * std::max<int32_t>(threads, 1)));
            oneapi::tbb::parallel_for(
                oneapi::tbb::blocked_range<int32_t>(0, n, block_size),
                [&](const oneapi::tbb::blocked_range<int32_t>& block) {
                    try {
                        if (failed.load(std::memory_order_relaxed)) return;
                        if (caller_cpu >= 0 && sched_getcpu() == caller_cpu &&
                            std::this_thread::get_id() != caller)
                            step_off_cpu(caller_cpu);
                        auto& scratch = scratch_of_this_thread();
                        for (int32_t i = block.begin(); i != block.end(); ++i) {
                            if (failed.load(std::memory_order_relaxed)) return;
                            body(i, scratch);
                        }
                    } catch (...) {
                        failed.store(true, std::memory_order_relaxed);
                    }
                },
                oneapi::tbb::simple_partitioner());
        });
    } catch (...) {
        failed.store(true, std::memory_order_relaxed);
    }
    if (failed.load()) throw std::bad_alloc();
}

} // namespace detail

// Runs body(i, scratch) for every i in 0..n-1, each block of indices in
// increasing order. A thread calls make_scratch() when it takes its first
// block and hands its own scratch to all the indices of the blocks it takes.
template <class MakeScratch, class Body>
void parallel_for(int32_t n, MakeScratch&& make_scratch, Body&& body)
{
    if (n <= 0) return;
    using Scratch = decltype(make_scratch());
    hold_parallel_runtime();
    oneapi::tbb::enumerable_thread_specific<std::optional<Scratch>> scratch_of_thread;
    detail::run_blocks(
        n,
        [&]() -> Scratch& {
            std::optional<Scratch>& scratch = scratch_of_thread.local();
            if (!scratch) scratch.emplace(make_scratch());
            return *scratch;
        },
        body);
}

// The same, but every thread's scratch is made before the first index runs,
// so that a loop that writes where nothing may be left half done (the host's
// frame) cannot run out of memory part way.
template <class MakeScratch, class Body>
void parallel_for_scratch_first(int32_t n, MakeScratch&& make_scratch, Body&& body)
{
    if (n <= 0) return;
    using Scratch = decltype(make_scratch());
    hold_parallel_runtime();
    // One per place in the arena; a thread's place is its index there.
    const int32_t places = std::max(1, oneapi::tbb::this_task_arena::max_concurrency());
    std::vector<Scratch> scratch;
    scratch.reserve(static_cast<size_t>(places));
    for (int32_t i = 0; i < places; ++i) scratch.push_back(make_scratch());
    detail::run_blocks(
        n,
        [&]() -> Scratch& {
            const int32_t place = oneapi::tbb::this_task_arena::current_thread_index();
            if (place < 0 || place >= places) throw std::bad_alloc(); // not expected; ends the loop cleanly
            return scratch[static_cast<size_t>(place)];
        },
        body);
}

// Runs body(i) for every i in 0..n-1.
template <class Body>
void parallel_for(int32_t n, Body&& body)
{
    parallel_for(
        n, [] { return NoScratch{}; }, [&body](int32_t i, NoScratch&) { body(i); });
}

} // namespace brimbox
