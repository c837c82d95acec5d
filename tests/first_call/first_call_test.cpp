// The first call of framewick_plugin_info when the catalogue's storage cannot
// be had: no record, nothing thrown, and the next call tries again. This runs
// in a program of its own, which starts with no catalogue built and whose
// allocator can be made to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "framewick_brimbox.h"
#include "plugin/catalogue.h"

namespace {
std::atomic<bool> refuse_allocations{false};
}

void* operator new(std::size_t size)
{
    if (refuse_allocations.load()) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(FirstCall, FailedStorageGivesNoRecordAndTheNextCallRetries)
{
    refuse_allocations = true;
    const PluginInfo* refused = framewick_plugin_info();
    refuse_allocations = false;
    EXPECT_EQ(refused, nullptr);

    const PluginInfo* info = framewick_plugin_info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(static_cast<size_t>(info->effect_count), brimbox::effect_catalogue().size());
    EXPECT_STREQ(info->effects[0].id, "split_toning");
    EXPECT_EQ(framewick_plugin_info(), info);
}
