// The one way loops over rows or columns run in parallel.
//
// The index range is split into contiguous blocks, one per worker thread
// (OpenMP static schedule), and every block runs in increasing order. Bodies
// write only their own row or column, so the result does not depend on the
// number of threads.
//
// An exception must never cross the edge of an OpenMP region (the runtime would
// terminate the process), so every throw inside the region is caught there; the
// loop then skips its remaining indices and rethrows std::bad_alloc once all
// threads have joined. The only thing that throws in a loop body is allocation.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>

namespace brimbox {

struct NoScratch {};

// Runs body(i, scratch) for every i in 0..n-1. Each worker thread calls
// make_scratch() once when the loop starts and hands its own scratch to all
// the indices of its block.
template <class MakeScratch, class Body>
void parallel_for(int32_t n, MakeScratch&& make_scratch, Body&& body)
{
    if (n <= 0) return;
    std::atomic<bool> failed{false};
#pragma omp parallel
    {
        using Scratch = decltype(make_scratch());
        std::optional<Scratch> scratch;
        try {
            scratch.emplace(make_scratch());
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
        }
        // Every thread must reach the work-sharing loop, even one whose scratch failed.
#pragma omp for schedule(static)
        for (int32_t i = 0; i < n; ++i) {
            if (failed.load(std::memory_order_relaxed)) continue;
            try {
                body(i, *scratch);
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
    if (failed.load()) throw std::bad_alloc();
}

// Runs body(i) for every i in 0..n-1.
template <class Body>
void parallel_for(int32_t n, Body&& body)
{
    parallel_for(
        n, [] { return NoScratch{}; }, [&body](int32_t i, NoScratch&) { body(i); });
}

} // namespace brimbox
