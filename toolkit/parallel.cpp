#include "toolkit/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace brimbox {
namespace {

// A worker while it is inside a loop; it lives on the worker's stack.
struct WorkerInJob {
    pid_t tid;
    cpu_set_t allowed; // its cores when it joined
    bool moved = false; // to the caller's core, see move_a_worker_here
    WorkerInJob* next = nullptr;
};

// One loop waiting for workers to join it; it lives on its caller's stack.
struct Job {
    Job(detail::SharedWork w, int32_t wanted) : work(w), places_wanted(wanted) {}

    detail::SharedWork work;
    int32_t places_wanted; // workers it can still take
    int32_t next_place = 1;
    std::atomic<int32_t> inside{0}; // workers running it now; read unlocked while the caller waits
    bool caller_asleep = false;
    bool queued = false;
    Job* next = nullptr;
    WorkerInJob* workers_inside = nullptr;
    std::condition_variable last_left;
};

// More workers than this would only time-share the cores.
constexpr int32_t most_workers = 255;

// The workers and the loops waiting for them. It is never destroyed: a host
// thread may still start a loop while the process exits, and then finds no
// workers and runs the loop alone.
struct Pool {
    std::mutex mutex;
    std::condition_variable work_posted;
    Job* first = nullptr; // loops that can take more workers, oldest first
    Job* last = nullptr;
    std::atomic<int32_t> queued_jobs{0}; // read unlocked by waiting workers
    int32_t asleep = 0;                  // workers waiting for work_posted
    pthread_t workers[most_workers];
    int32_t worker_count = 0;
    bool stopping = false;

    void queue(Job& job)
    {
        job.queued = true;
        queued_jobs.fetch_add(1, std::memory_order_relaxed);
        (last != nullptr ? last->next : first) = &job;
        last = &job;
    }

    void unqueue(Job& job)
    {
        Job** link = &first;
        Job* before = nullptr;
        while (*link != &job) {
            before = *link;
            link = &(*link)->next;
        }
        *link = job.next;
        if (last == &job) last = before;
        job.queued = false;
        job.next = nullptr;
        queued_jobs.fetch_sub(1, std::memory_order_relaxed);
    }
};

Pool& pool()
{
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* const p = new (storage) Pool;
    return *p;
}

// Waits up to about `micros` microseconds for done() to hold, awake: a
// loop's next region or its last worker usually comes within that, and
// waking a sleeping thread costs about as long (on a virtual machine the
// host must wake the idle core too). It never yields: beside a busy host
// thread each yield hands the core over and puts the thread further back in
// the scheduler's queue, so that it then runs a fraction of the time.
template <class Done>
bool briefly_wait_for(int micros, const Done& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (int round = 0;; ++round) {
        if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause(); // eases the spin
#endif
        if ((round & 15) == 15 && std::chrono::steady_clock::now() >= until) return false;
    }
}

// How long threads wait awake before they sleep: an idle worker for the next
// loop, a loop's caller for its last worker.
constexpr int worker_wait_micros = 200;
constexpr int caller_wait_micros = 200;

void* worker_main(void*)
{
    Pool& p = pool();
    const pid_t tid = gettid();
    std::unique_lock lock(p.mutex);
    for (;;) {
        if (p.stopping) return nullptr;
        Job* job = p.first;
        if (job == nullptr) {
            lock.unlock();
            briefly_wait_for(worker_wait_micros,
                             [&p] { return p.queued_jobs.load(std::memory_order_relaxed) > 0; });
            lock.lock();
            if (p.first == nullptr && !p.stopping) {
                ++p.asleep;
                p.work_posted.wait(lock);
                --p.asleep;
            }
            continue;
        }
        const int32_t place = job->next_place++;
        job->inside.fetch_add(1, std::memory_order_relaxed);
        if (--job->places_wanted == 0) p.unqueue(*job);
        WorkerInJob self{tid, {}, false, job->workers_inside};
        const bool affinity_known = sched_getaffinity(0, sizeof self.allowed, &self.allowed) == 0;
        if (affinity_known) job->workers_inside = &self;
        lock.unlock();
        job->work.run(job->work.state, place);
        lock.lock();
        if (affinity_known) {
            WorkerInJob** link = &job->workers_inside;
            while (*link != &self) link = &(*link)->next;
            *link = self.next;
            if (self.moved) sched_setaffinity(0, sizeof self.allowed, &self.allowed);
        }
        // Under the lock, so that the loop's caller cannot return before this.
        if (job->inside.fetch_sub(1, std::memory_order_release) == 1 && job->caller_asleep)
            job->last_left.notify_one();
    }
}

// Starts workers until there are `wanted`, as far as the system allows. The
// workers block every signal, which stay the host's threads' to handle.
void grow(Pool& p, int32_t wanted)
{
    wanted = std::min(wanted, most_workers);
    if (p.worker_count >= wanted) return;
    sigset_t all, before;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &before) != 0) return;
    while (p.worker_count < wanted) {
        pthread_t worker;
        if (pthread_create(&worker, nullptr, worker_main, nullptr) != 0) break;
        pthread_setname_np(worker, "brimbox");
        p.workers[p.worker_count++] = worker;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The renders at work and how many may be.
struct Turns {
    std::mutex mutex;
    std::condition_variable turn_free;
    std::atomic<int32_t> working{0}; // changed under the lock, read without it by loops
    const int32_t limit = std::max(1, oneapi::tbb::info::default_concurrency());
};

Turns& turns()
{
    static Turns t;
    return t;
}

// A child made by fork() has none of its parent's workers and none of its
// other threads' loops and renders. The locks are held across the fork so
// that the child gets them free, and the child starts afresh.
void before_fork()
{
    turns().mutex.lock();
    pool().mutex.lock();
}
void after_fork_in_parent()
{
    pool().mutex.unlock();
    turns().mutex.unlock();
}
void after_fork_in_child()
{
    Pool& p = pool();
    p.first = p.last = nullptr;
    p.worker_count = 0;
    p.queued_jobs.store(0, std::memory_order_relaxed);
    p.asleep = 0;
    // Waits of threads the child does not have could hold up a wake-up.
    new (&p.work_posted) std::condition_variable;
    p.mutex.unlock();
    Turns& t = turns();
    t.working.store(0, std::memory_order_relaxed);
    new (&t.turn_free) std::condition_variable;
    t.mutex.unlock();
}

// Ends the workers when the library is unloaded or the process exits, so
// that no thread is left running code that is gone.
struct WorkersEndWithTheLibrary {
    WorkersEndWithTheLibrary()
    {
        pool();
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    }
    ~WorkersEndWithTheLibrary()
    {
        Pool& p = pool();
        int32_t count = 0;
        {
            const std::lock_guard lock(p.mutex);
            p.stopping = true;
            count = p.worker_count;
            p.worker_count = 0;
        }
        p.work_posted.notify_all();
        for (int32_t i = 0; i < count; ++i) pthread_join(p.workers[i], nullptr);
    }
} workers_end_with_the_library;

// Called under the pool's lock by a loop's caller that is about to sleep
// until its workers leave: moves one of them to the caller's core, which the
// sleep leaves free. A worker still inside this long has most likely lost
// its core to a busy host thread in the middle of its last row, and Linux
// would leave it waiting there for the rest of that thread's turn rather
// than move it to a core that has only just gone idle. The worker takes its
// cores back as it leaves.
void move_a_worker_here(Job& job)
{
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE) return;
    for (WorkerInJob* w = job.workers_inside; w != nullptr; w = w->next) {
        if (w->moved || !CPU_ISSET(cpu, &w->allowed) || CPU_COUNT(&w->allowed) < 2) continue;
        cpu_set_t here;
        CPU_ZERO(&here);
        CPU_SET(cpu, &here);
        w->moved = sched_setaffinity(w->tid, sizeof here, &here) == 0;
        if (w->moved) return;
    }
}

} // namespace

RenderTurn::RenderTurn()
{
    Turns& t = turns();
    std::unique_lock lock(t.mutex);
    t.turn_free.wait(lock, [&t] { return t.working.load(std::memory_order_relaxed) < t.limit; });
    t.working.fetch_add(1, std::memory_order_relaxed);
}

RenderTurn::~RenderTurn()
{
    Turns& t = turns();
    {
        const std::lock_guard lock(t.mutex);
        t.working.fetch_sub(1, std::memory_order_relaxed);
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

int32_t loop_threads() noexcept
{
    const int32_t allowed = std::clamp(oneapi::tbb::this_task_arena::max_concurrency(), 1, most_workers + 1);
    // While other renders work too, each takes only its part of the cores:
    // with every core busy already, a worker would only take turns with the
    // renders' own threads and hold up a loop whenever it lost its core.
    const Turns& t = turns();
    const int32_t renders = t.working.load(std::memory_order_relaxed);
    if (renders <= 1) return allowed;
    return std::min(allowed, std::max(1, t.limit / renders));
}

void run_on_workers(int32_t threads, SharedWork work) noexcept
{
    Pool& p = pool();
    Job job{work, threads - 1};
    bool posted = false;
    if (threads > 1) {
        int32_t to_wake = 0;
        {
            const std::lock_guard lock(p.mutex);
            if (!p.stopping) {
                grow(p, threads - 1);
                if (p.worker_count > 0) {
                    p.queue(job);
                    posted = true;
                    to_wake = std::min(threads - 1, p.asleep);
                }
            }
        }
        for (int32_t i = 0; i < to_wake; ++i) p.work_posted.notify_one();
    }
    work.run(work.state, 0);
    if (!posted) return;
    // The caller's own blocks are done: no worker joins from now on, and the
    // caller waits for those inside to leave, asleep unless they leave soon.
    std::unique_lock lock(p.mutex);
    if (job.queued) p.unqueue(job);
    if (job.inside.load(std::memory_order_relaxed) == 0) return;
    lock.unlock();
    briefly_wait_for(caller_wait_micros, [&job] { return job.inside.load(std::memory_order_acquire) == 0; });
    // Taken again even when they have left, so that the last one is out of
    // its locked step before the job goes.
    lock.lock();
    if (job.inside.load(std::memory_order_relaxed) != 0) move_a_worker_here(job);
    job.caller_asleep = true;
    job.last_left.wait(lock, [&job] { return job.inside.load(std::memory_order_relaxed) == 0; });
}

} // namespace detail

} // namespace brimbox
