#include "Fardel/SliceBuffer.h"

#include <cstring>
#include <sys/mman.h>
#include <utility>

SliceBuffer::~SliceBuffer()
{
    release();
}

SliceBuffer::SliceBuffer(SliceBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), mapped_(std::exchange(other.mapped_, 0))
{
}

SliceBuffer& SliceBuffer::operator=(SliceBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

bool SliceBuffer::reset(std::size_t capacity)
{
    release();
    if (capacity == 0) {
        return true;
    }
    void* block = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<char*>(block);
    capacity_ = capacity;
    mapped_ = capacity;
    return true;
}

void SliceBuffer::release()
{
    if (data_ != nullptr) {
        ::munmap(data_, mapped_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapped_ = 0;
}

void SliceBuffer::append(const char* bytes, std::size_t count)
{
    std::size_t room = capacity_ - size_;
    std::size_t taken = count < room ? count : room;
    if (taken > 0) {
        std::memcpy(data_ + size_, bytes, taken);
        size_ += taken;
    }
}
