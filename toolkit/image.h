// The working image every effect runs on, and the toolkit it shares.
//
// An Image is width x height pixels of four floats r, g, b, a, premultiplied by
// alpha, rows one after another without gaps. Values nominally lie in 0..1 but
// nothing enforces it; only the write-back to the host frame clamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "toolkit/numeric.h"
#include "toolkit/parallel.h"

namespace brimbox {

struct Rgba {
    float r, g, b, a;
};

// Writes a colour as a pixel's four floats.
inline void store_rgba(float* p, const Rgba& c)
{
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// Allocates count elements of `size` bytes (zero-filled when asked); throws
// std::bad_alloc when the memory cannot be had. Released with release_elements,
// given the same count and size.
void* allocate_elements(size_t count, size_t size, bool zeroed);
void release_elements(void* p, size_t count, size_t size) noexcept;
// Copies `bytes` bytes between two allocations, large ones by several threads.
void copy_elements(void* to, const void* from, size_t bytes);

// Owning storage for images, scratch lines and tables. Allocation failure
// throws std::bad_alloc, which the render road turns into a result code.
template <class T>
class Buffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Buffer() = default;
    Buffer(size_t count, bool zeroed)
        : ptr_(static_cast<T*>(allocate_elements(count, sizeof(T), zeroed))), size_(count)
    {
    }
    Buffer(const Buffer& other) : Buffer(other.size_, false)
    {
        if (size_ != 0) copy_elements(ptr_, other.ptr_, size_ * sizeof(T));
    }
    Buffer(Buffer&& other) noexcept : ptr_(other.ptr_), size_(other.size_)
    {
        other.ptr_ = nullptr;
        other.size_ = 0;
    }
    Buffer& operator=(const Buffer& other)
    {
        if (this != &other) *this = Buffer(other);
        return *this;
    }
    Buffer& operator=(Buffer&& other) noexcept
    {
        if (this != &other) {
            release_elements(ptr_, size_, sizeof(T));
            ptr_ = other.ptr_;
            size_ = other.size_;
            other.ptr_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~Buffer() { release_elements(ptr_, size_, sizeof(T)); }

    T* data() { return ptr_; }
    const T* data() const { return ptr_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return ptr_[i]; }
    const T& operator[](size_t i) const { return ptr_[i]; }

private:
    T* ptr_ = nullptr;
    size_t size_ = 0;
};

using FloatBuffer = Buffer<float>;

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    FloatBuffer data;

    Image() = default;
    // A transparent black image. Sizes of 0 or less give empty storage.
    Image(int32_t w, int32_t h);

    // An image whose pixels the caller fills completely before reading them.
    static Image uninitialised(int32_t w, int32_t h);

    static size_t float_count(int32_t w, int32_t h)
    {
        if (w <= 0 || h <= 0) return 0;
        return static_cast<size_t>(w) * static_cast<size_t>(h) * 4u;
    }

    float* row(int32_t y) { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u; }
    const float* row(int32_t y) const
    {
        return data.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u;
    }
    float* pixel(int32_t x, int32_t y) { return row(y) + static_cast<size_t>(x) * 4u; }
    const float* pixel(int32_t x, int32_t y) const { return row(y) + static_cast<size_t>(x) * 4u; }

    Rgba at(int32_t x, int32_t y) const
    {
        const float* p = pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void set(int32_t x, int32_t y, const Rgba& c) { store_rgba(pixel(x, y), c); }

private:
    Image(int32_t w, int32_t h, bool zeroed);
};

// Asks for row y of the image (if it has one) to be brought into the cache
// before it is read: a displacement reads the rows around its own in no order
// the processor can foresee, and would otherwise wait on memory for each new
// row a piece at a time.
void prefetch_row(const Image& image, int64_t y);

// Floats that a kernel reading whole vectors may touch past the end of a row
// of per-pixel values (one 512-bit vector): arrays it reads are that much longer.
constexpr size_t vector_room = 16;

// A line of floats for per-thread scratch, zero-filled.
inline FloatBuffer scratch_line(size_t floats) { return FloatBuffer(floats, true); }

} // namespace brimbox
