#include "toolkit/parallel.h"

#include <dlfcn.h>
#include <sched.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/version.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace brimbox {
namespace {

// oneTBB's worker threads outlive the loops that woke them and sleep inside
// the runtime's code. A host that unloads this library must not take the
// runtime with it while they live, so the runtime stays loaded for the rest of
// the process once the library has used it. The library also holds the
// scheduler from its first loop on, and when it is unloaded waits for the
// workers to finish, so that no idle thread of the pack is left behind. That
// cannot be done while other host threads still hold the runtime (or the host
// uses oneTBB itself); then the workers stay, asleep, in the loaded runtime.
struct RuntimeHold {
    RuntimeHold()
    {
        Dl_info runtime{};
        if (dladdr(reinterpret_cast<void*>(&TBB_runtime_interface_version), &runtime) != 0 &&
            runtime.dli_fname != nullptr)
            dlopen(runtime.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    ~RuntimeHold() { oneapi::tbb::finalize(handle, std::nothrow); }

    oneapi::tbb::task_scheduler_handle handle{oneapi::tbb::attach{}};
};

// The renders at work and how many may be.
struct Turns {
    std::mutex mutex;
    std::condition_variable turn_free;
    int32_t working = 0;
    const int32_t limit = std::max(1, oneapi::tbb::info::default_concurrency());
};

Turns& turns()
{
    static Turns t;
    return t;
}

} // namespace

RenderTurn::RenderTurn()
{
    Turns& t = turns();
    std::unique_lock lock(t.mutex);
    t.turn_free.wait(lock, [&t] { return t.working < t.limit; });
    ++t.working;
}

RenderTurn::~RenderTurn()
{
    Turns& t = turns();
    {
        const std::lock_guard lock(t.mutex);
        --t.working;
    }
    t.turn_free.notify_one();
}

namespace detail {

void step_off_cpu(int cpu) noexcept
{
    if (cpu < 0 || cpu >= CPU_SETSIZE) return;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2)
        return;
    cpu_set_t elsewhere = allowed;
    CPU_CLR(cpu, &elsewhere);
    // The first call moves the thread at once; the second lets it go anywhere again.
    if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

} // namespace detail

void hold_parallel_runtime()
{
    static RuntimeHold hold;
}

} // namespace brimbox
