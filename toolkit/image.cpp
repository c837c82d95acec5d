#include "toolkit/image.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace brimbox {

namespace {

float* allocate_floats(size_t count, bool zeroed)
{
    if (count == 0) return nullptr;
    if (count > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
    void* p = zeroed ? std::calloc(count, sizeof(float)) : std::malloc(count * sizeof(float));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<float*>(p);
}

} // namespace

FloatBuffer::FloatBuffer(size_t count, bool zeroed) : ptr_(allocate_floats(count, zeroed)), size_(count) {}

FloatBuffer::FloatBuffer(const FloatBuffer& other)
    : ptr_(allocate_floats(other.size_, false)), size_(other.size_)
{
    if (size_ != 0) std::memcpy(ptr_, other.ptr_, size_ * sizeof(float));
}

FloatBuffer& FloatBuffer::operator=(const FloatBuffer& other)
{
    if (this != &other) {
        FloatBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FloatBuffer& FloatBuffer::operator=(FloatBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(ptr_);
        ptr_ = other.ptr_;
        size_ = other.size_;
        other.ptr_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

FloatBuffer::~FloatBuffer() { std::free(ptr_); }

Image::Image(int32_t w, int32_t h) : Image(w, h, true) {}

Image::Image(int32_t w, int32_t h, bool zeroed) : width(w), height(h), data(float_count(w, h), zeroed) {}

Image Image::uninitialised(int32_t w, int32_t h) { return Image(w, h, false); }

} // namespace brimbox
