#pragma once

#include <cstddef>

// The bytes of one slice while they arrive: a block of fixed capacity taken straight from the
// system (so that its memory goes back when it is released, whatever the allocator keeps).
// Appending beyond the capacity keeps only what fits.
class SliceBuffer {
public:
    SliceBuffer() = default;
    ~SliceBuffer();
    SliceBuffer(SliceBuffer&& other) noexcept;
    SliceBuffer& operator=(SliceBuffer&& other) noexcept;
    SliceBuffer(const SliceBuffer&) = delete;
    SliceBuffer& operator=(const SliceBuffer&) = delete;

    // Empties the buffer and makes room for `capacity` bytes; false when no memory was given.
    bool reset(std::size_t capacity);
    // Empties the buffer and gives its memory back.
    void release();

    void append(const char* bytes, std::size_t count);
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;
};
