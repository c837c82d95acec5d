// The one way loops over rows or columns run in parallel.
//
// The pack lives inside busy editors, so its workers are a small pool of its
// own, one per process and shared by every host thread that renders. An idle
// worker waits a moment for the next loop without giving up its core, then
// sleeps; it never yields. oneTBB's idle workers yield the core about a
// hundred times before they sleep, and beside a busy host thread each yield
// hands the shared core to that thread and puts the worker further back in
// the scheduler's queue: the worker got a fifth of its core where it could
// have half. The thread that started a loop waits for its last blocks the
// same way.
//
// How many threads a loop may use is the concurrency of the oneTBB arena the
// calling thread is in (without one, the cores the process may use), so a
// host that limits oneTBB limits the pack the same way; renders at work at
// the same time divide the cores between them (see loop_threads). Rows are handed out
// in blocks as threads become free, so a thread that shares its core with a
// busy host thread takes fewer rows instead of holding up the loop, and a
// loop never waits for a worker that has not started on it. Once no block is
// left, a free thread takes the upper half of the rows another has not yet
// started, so that a thread that loses its core near the end holds up only
// the row it is on. Bodies write only their own row or column, so neither the
// blocks nor the number of threads change a byte.
//
// A worker that finds itself on the core of the thread that started the loop
// moves to another core the process may use (see step_off_cpu). Linux wakes a
// worker on the core of the thread that woke it; beside a busy host thread the
// two threads of a render then share one core while the busy thread has the
// other, and the render gets one core where it could have one and a half.
// The other way round, a loop's caller that has to sleep until a worker
// leaves moves that worker to its own core: Linux leaves a thread that lost
// its core to a busy host thread waiting for that thread's turn to end, even
// while the core the caller sleeps on stands idle.
//
// Nothing may leave a loop body towards a worker, so every throw inside is
// caught there; the loop then skips its remaining indices and rethrows
// std::bad_alloc once every thread has left it. The only things that throw in
// a loop are allocations.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace brimbox {

struct NoScratch {};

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

// How many threads a loop started here may use, the calling thread among them:
// the arena's concurrency, or while other renders work too, this render's
// part of the cores.
int32_t loop_threads() noexcept;

// A loop's work for one thread: run(state, place) takes blocks until none are
// left. Place 0 is the calling thread's, 1 and up the workers'.
struct SharedWork {
    void (*run)(void* state, int32_t place) noexcept;
    void* state;
};

// Runs work on the calling thread and on up to threads - 1 workers that are
// free to join it, and returns once every one of them has left it.
void run_on_workers(int32_t threads, SharedWork work) noexcept;

// The indices a thread has taken and not yet started, [next, end): next in
// the low 32 bits, end in the high ones, so that the owner takes its next
// index and another thread takes the upper part in one atomic step each.
struct alignas(64) ClaimedIndices {
    std::atomic<uint64_t> packed{0};
};

inline uint64_t pack_indices(int64_t next, int64_t end)
{
    return static_cast<uint64_t>(next) | (static_cast<uint64_t>(end) << 32);
}
inline int64_t next_index(uint64_t packed) { return static_cast<int64_t>(packed & 0xFFFFFFFFu); }
inline int64_t end_index(uint64_t packed) { return static_cast<int64_t>(packed >> 32); }

// Takes the upper half (rounded up) of the indices another thread has not yet
// started, from the thread with the most, into [begin, end). A thread that
// lost its core while the loop was nearly done would otherwise hold up the
// rest until it got the core back. False when none are left.
inline bool take_from_another(std::vector<ClaimedIndices>& claims, int32_t place, int64_t& begin, int64_t& end)
{
    for (;;) {
        int32_t most_left_at = -1;
        uint64_t seen = 0;
        int64_t most_left = 0;
        for (int32_t p = 0; p < static_cast<int32_t>(claims.size()); ++p) {
            if (p == place) continue;
            const uint64_t packed = claims[static_cast<size_t>(p)].packed.load(std::memory_order_relaxed);
            const int64_t left = end_index(packed) - next_index(packed);
            if (left > most_left) {
                most_left = left;
                most_left_at = p;
                seen = packed;
            }
        }
        if (most_left_at < 0) return false;
        const int64_t split = next_index(seen) + most_left / 2;
        // Fails if the owner took an index meanwhile; then look again.
        if (claims[static_cast<size_t>(most_left_at)].packed.compare_exchange_weak(
                seen, pack_indices(next_index(seen), split), std::memory_order_relaxed)) {
            begin = split;
            end = end_index(seen);
            return true;
        }
    }
}

// Blocks of at most 1/8 of a thread's share, so that threads that run at
// different speeds end close together before any index is taken from
// another: a thread that starts in the middle of a block pays to set up what
// the rows before it would have left (the sliding sums of the painting
// filters).
constexpr int64_t short_blocks_per_thread = 8;

// The loop itself: body(i, scratch_of_place(place)) for every i, in blocks
// of 1/blocks_per_thread of a thread's share that threads take in turn as
// they become free; once none are left, a free thread takes part of
// another's block.
template <class ScratchOfPlace, class Body>
void run_blocks(int32_t n, int32_t threads, ScratchOfPlace& scratch_of_place, Body& body,
                int64_t blocks_per_thread)
{
    struct State {
        ScratchOfPlace& scratch_of_place;
        Body& body;
        int64_t n;
        int64_t block_size;
        int caller_cpu;
        std::vector<ClaimedIndices> claims; // one per place
        std::atomic<int64_t> next_block{0};
        std::atomic<bool> failed{false};
    };
    State state{scratch_of_place,
                body,
                n,
                std::max<int64_t>(1, n / (blocks_per_thread * int64_t{threads})),
                sched_getcpu(),
                std::vector<ClaimedIndices>(static_cast<size_t>(threads))};
    const auto run = [](void* opaque, int32_t place) noexcept {
        State& s = *static_cast<State*>(opaque);
        std::atomic<uint64_t>& own = s.claims[static_cast<size_t>(place)].packed;
        try {
            for (;;) {
                int64_t begin = s.next_block.fetch_add(s.block_size, std::memory_order_relaxed);
                int64_t end = std::min(s.n, begin + s.block_size);
                if (begin >= s.n && !take_from_another(s.claims, place, begin, end)) return;
                // Shown to the others at once: a thread that finds no block
                // left looks only at those shown, and moving off the caller's
                // core or making the scratch can cost this one its core.
                own.store(pack_indices(begin + 1, end), std::memory_order_relaxed);
                if (s.failed.load(std::memory_order_relaxed)) return;
                if (place != 0 && s.caller_cpu >= 0 && sched_getcpu() == s.caller_cpu) step_off_cpu(s.caller_cpu);
                auto& scratch = s.scratch_of_place(place);
                for (int64_t i = begin; i < end;) {
                    if (s.failed.load(std::memory_order_relaxed)) return;
                    s.body(static_cast<int32_t>(i), scratch);
                    const uint64_t taken = own.fetch_add(1, std::memory_order_relaxed);
                    i = next_index(taken);
                    end = end_index(taken);
                }
            }
        } catch (...) {
            s.failed.store(true, std::memory_order_relaxed);
        }
    };
    run_on_workers(threads, SharedWork{run, &state});
    if (state.failed.load()) throw std::bad_alloc();
}

// run_blocks with each thread's scratch made when it takes its first block.
template <class MakeScratch, class Body>
void run_blocks_with_scratch(int32_t n, MakeScratch& make_scratch, Body& body, int64_t blocks_per_thread)
{
    if (n <= 0) return;
    using Scratch = decltype(make_scratch());
    const int32_t threads = loop_threads();
    std::vector<std::optional<Scratch>> scratch(static_cast<size_t>(threads));
    auto scratch_of_place = [&](int32_t place) -> Scratch& {
        std::optional<Scratch>& own = scratch[static_cast<size_t>(place)];
        if (!own) own.emplace(make_scratch());
        return *own;
    };
    run_blocks(n, threads, scratch_of_place, body, blocks_per_thread);
}

} // namespace detail

// Runs body(i, scratch) for every i in 0..n-1, each block of indices in
// increasing order. A thread calls make_scratch() when it takes its first
// block and hands its own scratch to all the indices of the blocks it takes.
template <class MakeScratch, class Body>
void parallel_for(int32_t n, MakeScratch&& make_scratch, Body&& body)
{
    detail::run_blocks_with_scratch(n, make_scratch, body, detail::short_blocks_per_thread);
}

// parallel_for for a body that carries work from one index to the next on
// its thread (sliding sums over the rows, say), so that starting a block
// costs much more than going on with one: each thread takes two long blocks
// in turn rather than eight short ones, which other threads would start in
// between. A thread that falls behind still has part of its block taken over.
template <class MakeScratch, class Body>
void parallel_for_in_runs(int32_t n, MakeScratch&& make_scratch, Body&& body)
{
    detail::run_blocks_with_scratch(n, make_scratch, body, 2);
}

// The same, but every thread's scratch is made before the first index runs,
// so that a loop that writes where nothing may be left half done (the host's
// frame) cannot run out of memory part way.
template <class MakeScratch, class Body>
void parallel_for_scratch_first(int32_t n, MakeScratch&& make_scratch, Body&& body)
{
    if (n <= 0) return;
    using Scratch = decltype(make_scratch());
    const int32_t threads = detail::loop_threads();
    std::vector<Scratch> scratch;
    scratch.reserve(static_cast<size_t>(threads));
    for (int32_t i = 0; i < threads; ++i) scratch.push_back(make_scratch());
    auto scratch_of_place = [&](int32_t place) -> Scratch& { return scratch[static_cast<size_t>(place)]; };
    detail::run_blocks(n, threads, scratch_of_place, body, detail::short_blocks_per_thread);
}

// Runs body(i) for every i in 0..n-1.
template <class Body>
void parallel_for(int32_t n, Body&& body)
{
    parallel_for(
        n, [] { return NoScratch{}; }, [&body](int32_t i, NoScratch&) { body(i); });
}

} // namespace brimbox
