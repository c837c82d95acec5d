// Running out of memory at each allocation a render makes. Every effect at its
// defaults on a small frame, with one and with several worker threads: the
// k-th allocation of the call is refused, for k = 1, 2, ... until the render
// no longer makes k allocations. A refused render must return 2, leave the
// frame untouched and give back every block it took (the sanitizer build's
// leak checker looks again at exit).
//
// A program of its own: the library's calls to the C allocator are routed
// here by the linker (--wrap), and operator new and delete are replaced, so
// that allocations inside parallel loops and standard containers are counted
// and refused too. Allocations of the parallel runtime itself are not.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "framewick_brimbox.h"
#include "support/frames.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** p, size_t alignment, size_t size);
void __real_free(void* p);
}

namespace {

// Only allocations between arm() and disarm() are counted, on every thread.
std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};
std::atomic<int64_t> refuse_at{0}; // 1-based; 0 refuses nothing
std::atomic<int64_t> live_blocks{0};

void arm(int64_t k)
{
    allocations = 0;
    live_blocks = 0;
    refuse_at = k;
    counting = true;
}
void disarm() { counting = false; }

bool refuse_this_one()
{
    if (!counting.load(std::memory_order_relaxed)) return false;
    return allocations.fetch_add(1) + 1 == refuse_at.load();
}
void* taken(void* p)
{
    if (p != nullptr && counting.load(std::memory_order_relaxed)) live_blocks.fetch_add(1);
    return p;
}
void given_back(void* p)
{
    if (p != nullptr && counting.load(std::memory_order_relaxed)) live_blocks.fetch_sub(1);
}

} // namespace

extern "C" {
void* __wrap_malloc(size_t size) { return refuse_this_one() ? nullptr : taken(__real_malloc(size)); }
void* __wrap_calloc(size_t count, size_t size)
{
    return refuse_this_one() ? nullptr : taken(__real_calloc(count, size));
}
void* __wrap_realloc(void* p, size_t size)
{
    if (p == nullptr) return __wrap_malloc(size);
    return refuse_this_one() ? nullptr : __real_realloc(p, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
    return refuse_this_one() ? nullptr : taken(__real_aligned_alloc(alignment, size));
}
int __wrap_posix_memalign(void** p, size_t alignment, size_t size)
{
    if (refuse_this_one()) return ENOMEM;
    const int error = __real_posix_memalign(p, alignment, size);
    if (error == 0) taken(*p);
    return error;
}
void __wrap_free(void* p)
{
    given_back(p);
    __real_free(p);
}
}

void* operator new(std::size_t size)
{
    if (void* p = __wrap_malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    const auto a = static_cast<size_t>(alignment);
    if (void* p = __wrap_aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { __wrap_free(p); }
void operator delete(void* p, std::size_t) noexcept { __wrap_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __wrap_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __wrap_free(p); }

namespace {

using testing_support::defaults_of;
using testing_support::render_with_threads;
using testing_support::test_picture;
using testing_support::TestFrame;

const PluginInfo& pack()
{
    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr) throw std::runtime_error("no pack record");
    return *info;
}

struct Refused {
    int32_t result;
    int64_t allocations; // made or refused during the call
    int64_t live_blocks; // taken and not given back
};

Refused render_refusing(const EffectDesc& effect, TestFrame& frame, int threads, int64_t k)
{
    const std::vector<double> values = defaults_of(effect);
    const RenderContext ctx{1.0, 0.73, 5.0};
    arm(k);
    const int32_t result = render_with_threads(effect.render, frame, values, ctx, threads);
    disarm();
    return {result, allocations.load(), live_blocks.load()};
}

class EveryEffect : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryEffect, ::testing::Range(0, pack().effect_count),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(pack().effects[info.param].id);
                         });

TEST_P(EveryEffect, EachRefusedAllocationGivesTwoAndLeavesFrameAndHeapAsTheyWere)
{
    const EffectDesc& effect = pack().effects[GetParam()];
    const TestFrame picture = test_picture(24, 16, 4);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " worker threads");
        // The runtime's lasting state for this many threads is made on first
        // use; it is not the render's to give back.
        TestFrame warm_up = picture;
        render_refusing(effect, warm_up, threads, 0);
        TestFrame reference = picture;
        const Refused full = render_refusing(effect, reference, threads, 0);
        ASSERT_EQ(full.result, 0);
        ASSERT_EQ(full.live_blocks, 0);
        // The per-pixel effects may allocate nothing at all (they work in the
        // frame itself); the loop below then only checks the render went through.

        for (int64_t k = 1;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
            TestFrame frame = picture;
            const Refused refused = render_refusing(effect, frame, threads, k);
            EXPECT_EQ(refused.live_blocks, 0);
            if (refused.allocations < k) { // the render got through without reaching k
                EXPECT_EQ(refused.result, 0);
                EXPECT_EQ(frame.bytes, reference.bytes);
                break;
            }
            EXPECT_EQ(refused.result, 2);
            EXPECT_EQ(frame.bytes, picture.bytes);
            ASSERT_LE(k, full.allocations + 1000) << "the render keeps allocating";
            if (HasFailure()) break;
        }
    }
}

} // namespace
