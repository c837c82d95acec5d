// Host threads rendering at once, as in an editor that renders several clips
// or frames side by side. Each host thread walks the whole catalogue from its
// own starting point, so different effects (and now and then the same one) run
// together, and every picture must be the one a lone render gives. The
// ThreadSanitizer build runs this test as well.
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framewick_brimbox.h"
#include "support/frames.h"

namespace {

using testing_support::defaults_of;
using testing_support::render_with_threads;
using testing_support::test_picture;
using testing_support::TestFrame;

#ifdef BRIMBOX_THREAD_SANITIZE
// The parallel-loop runtime is not built with ThreadSanitizer, which therefore
// cannot see the join at the end of each loop and would take every row a
// worker hands back to the calling thread for a race. Under it each render
// runs on its calling thread alone; the host threads still run side by side.
constexpr int worker_threads = 1;
#else
constexpr int worker_threads = 2;
#endif
constexpr int host_threads = 6;

const PluginInfo& pack()
{
    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr) throw std::runtime_error("no pack record");
    return *info;
}

TestFrame render_effect(const EffectDesc& effect)
{
    TestFrame frame = test_picture(41, 27, 4);
    const int32_t result =
        render_with_threads(effect.render, frame, defaults_of(effect), RenderContext{1.0, 0.73, 5.0}, worker_threads);
    if (result != 0) frame.bytes.clear();
    return frame;
}

TEST(HostThreads, RenderingAtOnceGivesTheBytesOfALoneRender)
{
    const PluginInfo& info = pack();
    const int n = info.effect_count;
    std::vector<TestFrame> lone;
    for (int e = 0; e < n; ++e) {
        lone.push_back(render_effect(info.effects[e]));
        ASSERT_FALSE(lone.back().bytes.empty()) << info.effects[e].id;
    }

    // mismatches[t] lists the effects whose picture differed on host thread t.
    std::vector<std::vector<int>> mismatches(host_threads);
    std::latch start(host_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < host_threads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < n; ++i) {
                const int e = (t * n / host_threads + i) % n;
                if (!(render_effect(info.effects[e]) == lone[e])) mismatches[t].push_back(e);
            }
        });
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < host_threads; ++t)
        for (int e : mismatches[t]) ADD_FAILURE() << info.effects[e].id << " differed on host thread " << t;
}

} // namespace
