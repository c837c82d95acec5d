// Running the pack's parallel loops on a chosen number of threads, so that a
// test can compare one thread with many without knowing the runtime.
#pragma once

#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace testing_support {

// Calls fn() so that every parallel loop it starts runs on `workers` threads,
// the calling thread among them, and returns what fn returns. More workers
// than cores are allowed: the point is a different division of the work.
template <class Fn>
auto with_workers(int workers, Fn&& fn)
{
    // The loops take their number of threads from the oneTBB arena they are
    // called in. Each thread keeps its arenas, since making one allocates
    // inside the runtime and tests count a render's allocations.
    thread_local std::vector<std::unique_ptr<oneapi::tbb::task_arena>> arenas;
    const auto size = static_cast<size_t>(workers);
    if (arenas.size() <= size) arenas.resize(size + 1);
    if (!arenas[size]) arenas[size] = std::make_unique<oneapi::tbb::task_arena>(workers);
    return arenas[size]->execute(std::forward<Fn>(fn));
}

} // namespace testing_support
