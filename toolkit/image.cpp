#include "toolkit/image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace brimbox {

namespace {

// Working images of video frames are tens of megabytes and a render makes
// several. Wherever the heap hands out fresh memory for them, touching each
// 4 KiB page for the first time costs a page fault, which for a 1080p frame
// costs more than many effects themselves. Large buffers are therefore offered
// to the kernel for transparent huge pages (512 times fewer faults where the
// system has them enabled); memory the heap reuses is unaffected.
constexpr size_t huge_page = size_t{2} << 20;

void prefer_huge_pages(void* p, size_t bytes)
{
    if (bytes < 2 * huge_page) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge_page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Even with huge pages, memory fresh from the kernel is cleared page by page
// when first touched, and the heap hands large blocks straight back to the
// kernel when they are freed. A render of a 3840x2160 frame spent more time
// having its working images cleared than working on them, and at 8192x8192
// (1 GiB per float image, two or three per render) a frame cost ten times its
// arithmetic. Large blocks are therefore kept when released and handed out
// again for the same size, as the next frame of a clip asks for: the most
// recent ones, within a share of the machine's memory. A block nobody has
// asked for during the last several renders' worth of releases is let go, so
// that one render at a large size does not hold its memory for good.
constexpr size_t kept_block_min_bytes = 2 * huge_page;
constexpr int kept_blocks_max = 8;
constexpr uint64_t kept_block_unused_releases = 32;

size_t kept_bytes_bound() noexcept
{
    constexpr size_t at_least = size_t{1} << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_bytes = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_bytes <= 0) return at_least;
    const size_t quarter = static_cast<size_t>(pages) / 4 * static_cast<size_t>(page_bytes);
    return std::max(at_least, quarter);
}

class KeptBlocks {
public:
    // A kept block of exactly `bytes` bytes, or null.
    void* take(size_t bytes) noexcept
    {
        const Lock lock(busy_);
        for (int i = count_ - 1; i >= 0; --i) {
            if (blocks_[i].bytes != bytes) continue;
            void* p = blocks_[i].p;
            remove(i);
            return p;
        }
        return nullptr;
    }

    // Keeps the block, letting go of the oldest ones it displaces and of those
    // left unused for long.
    void keep(void* p, size_t bytes) noexcept
    {
        if (bytes > bound_) {
            std::free(p);
            return;
        }
        Block displaced[kept_blocks_max];
        int displaced_count = 0;
        {
            const Lock lock(busy_);
            ++releases_;
            for (int i = 0; i < count_;) {
                if (releases_ - blocks_[i].kept_at <= kept_block_unused_releases) {
                    ++i;
                    continue;
                }
                displaced[displaced_count++] = blocks_[i];
                remove(i);
            }
            while (count_ == kept_blocks_max || kept_bytes_ + bytes > bound_) {
                displaced[displaced_count++] = blocks_[0];
                remove(0);
            }
            blocks_[count_++] = Block{p, bytes, releases_};
            kept_bytes_ += bytes;
        }
        for (int i = 0; i < displaced_count; ++i) std::free(displaced[i].p);
    }

    ~KeptBlocks()
    {
        for (int i = 0; i < count_; ++i) std::free(blocks_[i].p);
    }

private:
    struct Block {
        void* p = nullptr;
        size_t bytes = 0;
        uint64_t kept_at = 0;
    };
    // Held for a few instructions; a waiting thread sleeps rather than spins.
    struct Lock {
        explicit Lock(std::atomic_flag& f) : flag(f)
        {
            while (flag.test_and_set(std::memory_order_acquire)) flag.wait(true, std::memory_order_relaxed);
        }
        ~Lock()
        {
            flag.clear(std::memory_order_release);
            flag.notify_one();
        }
        std::atomic_flag& flag;
    };

    void remove(int i) noexcept
    {
        kept_bytes_ -= blocks_[i].bytes;
        for (int j = i; j + 1 < count_; ++j) blocks_[j] = blocks_[j + 1];
        --count_;
    }

    const size_t bound_ = kept_bytes_bound();
    std::atomic_flag busy_;
    Block blocks_[kept_blocks_max];
    int count_ = 0;
    size_t kept_bytes_ = 0;
    uint64_t releases_ = 0;
};

KeptBlocks kept_blocks;

// Large fills and copies run on the worker threads, in chunks.
constexpr size_t chunk_bytes = size_t{1} << 20;

template <class ChunkFn>
void by_chunks(size_t bytes, const ChunkFn& chunk)
{
    if (bytes < 2 * chunk_bytes) {
        chunk(0, bytes);
        return;
    }
    const auto chunks = static_cast<int32_t>((bytes + chunk_bytes - 1) / chunk_bytes);
    parallel_for(chunks, [&](int32_t i) {
        const size_t begin = static_cast<size_t>(i) * chunk_bytes;
        chunk(begin, std::min(chunk_bytes, bytes - begin));
    });
}

// Clears a block, a large one on the worker threads; the block is released
// again if that fails.
void clear_block(void* p, size_t bytes, void (*give_back)(void*, size_t))
{
    try {
        by_chunks(bytes, [p](size_t begin, size_t n) { std::memset(static_cast<char*>(p) + begin, 0, n); });
    } catch (...) {
        give_back(p, bytes);
        throw;
    }
}

// Rows are walked with vectors of up to 64 bytes, which cost twice as much
// when they straddle two cache lines; the heap's large blocks start 16 bytes
// into a page, where every such vector of every row would.
constexpr size_t line_bytes = 64;

} // namespace

void* allocate_elements(size_t count, size_t size, bool zeroed)
{
    if (count == 0) return nullptr;
    if (count > SIZE_MAX / size || count * size > SIZE_MAX - line_bytes) throw std::bad_alloc();
    const size_t bytes = count * size;
    if (bytes >= kept_block_min_bytes) {
        if (void* p = kept_blocks.take(bytes)) {
            if (zeroed) clear_block(p, bytes, [](void* q, size_t n) { kept_blocks.keep(q, n); });
            return p;
        }
    }
    void* p = std::aligned_alloc(line_bytes, (bytes + line_bytes - 1) / line_bytes * line_bytes);
    if (p == nullptr) throw std::bad_alloc();
    prefer_huge_pages(p, bytes);
    if (zeroed) clear_block(p, bytes, [](void* q, size_t) { std::free(q); });
    return p;
}

void release_elements(void* p, size_t count, size_t size) noexcept
{
    if (p == nullptr) return;
    const size_t bytes = count * size;
    if (bytes >= kept_block_min_bytes)
        kept_blocks.keep(p, bytes);
    else
        std::free(p);
}

void copy_elements(void* to, const void* from, size_t bytes)
{
    by_chunks(bytes, [to, from](size_t begin, size_t n) {
        std::memcpy(static_cast<char*>(to) + begin, static_cast<const char*>(from) + begin, n);
    });
}

Image::Image(int32_t w, int32_t h) : Image(w, h, true) {}

Image::Image(int32_t w, int32_t h, bool zeroed) : width(w), height(h), data(float_count(w, h), zeroed) {}

Image Image::uninitialised(int32_t w, int32_t h) { return Image(w, h, false); }

void prefetch_row(const Image& image, int64_t y)
{
    if (y < 0 || y >= image.height) return;
    const char* bytes = reinterpret_cast<const char*>(image.row(static_cast<int32_t>(y)));
    const size_t row_bytes = static_cast<size_t>(image.width) * 4u * sizeof(float);
    for (size_t at = 0; at < row_bytes; at += 64) __builtin_prefetch(bytes + at, 0, 2);
}

} // namespace brimbox
