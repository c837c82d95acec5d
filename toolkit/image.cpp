#include "toolkit/image.h"

#include <sys/mman.h>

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

} // namespace

void* allocate_elements(size_t count, size_t size, bool zeroed)
{
    if (count == 0) return nullptr;
    if (count > SIZE_MAX / size) throw std::bad_alloc();
    void* p = zeroed ? std::calloc(count, size) : std::malloc(count * size);
    if (p == nullptr) throw std::bad_alloc();
    prefer_huge_pages(p, count * size);
    return p;
}

void release_elements(void* p) { std::free(p); }

Image::Image(int32_t w, int32_t h) : Image(w, h, true) {}

Image::Image(int32_t w, int32_t h, bool zeroed) : width(w), height(h), data(float_count(w, h), zeroed) {}

Image Image::uninitialised(int32_t w, int32_t h) { return Image(w, h, false); }

} // namespace brimbox
