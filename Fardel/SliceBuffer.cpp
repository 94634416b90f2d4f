/*
 * Gives each slice a page-rounded anonymous mapping and fills it by appending. Blocks pass through
 * one process-wide pool behind a mutex: reset looks there before it maps a new block, and release
 * offers the block back before it is unmapped. A buffer owns its block alone, so a move leaves the
 * source empty. reset must succeed before append can store anything.
 */
#include "Fardel/SliceBuffer.h"

#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace {

// Released blocks of the common size are kept for the next slice (at most the number of slices
// one transfer holds at a time), which spares mapping, zeroing and unmapping 5 MiB per slice.
constexpr std::size_t keptBlocks = 5;

struct Block {
    void* address;
    std::size_t size;
};

std::mutex& poolMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Allocated once and never deleted, so a buffer destroyed during static destruction still finds
// the vector.
std::vector<Block>& pool()
{
    static std::vector<Block>* blocks = new std::vector<Block>();
    return *blocks;
}

// Rounds up to whole 4096-byte pages: 5000 becomes 8192, while 5242880 is exactly 1280 pages and
// stays as it is.
std::size_t pageRounded(std::size_t size)
{
    const std::size_t page = 4096;
    return (size + page - 1) / page * page;
}

// Only an exact size match is reused. A reused block still holds its former bytes, unlike a fresh
// mapping, which is zeroed; size_ marks how much is valid.
void* takeBlock(std::size_t size)
{
    {
        std::lock_guard lock(poolMutex());
        auto& blocks = pool();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->size == size) {
                void* address = it->address;
                blocks.erase(it);
                return address;
            }
        }
    }
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void giveBlock(void* address, std::size_t size)
{
    {
        std::lock_guard lock(poolMutex());
        auto& blocks = pool();
        if (blocks.size() < keptBlocks && size == pageRounded(5242880)) {
            blocks.push_back({address, size});
            return;
        }
    }
    ::munmap(address, size);
}

} // namespace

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

// The old block goes back first, so after a failure the buffer is empty with no capacity.
bool SliceBuffer::reset(std::size_t capacity)
{
    release();
    if (capacity == 0) {
        return true;
    }
    const std::size_t mapped = pageRounded(capacity);
    void* block = takeBlock(mapped);
    if (block == nullptr) {
        return false;
    }
    data_ = static_cast<char*>(block);
    capacity_ = capacity;
    mapped_ = mapped;
    return true;
}

void SliceBuffer::release()
{
    if (data_ != nullptr) {
        giveBlock(data_, mapped_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapped_ = 0;
}

void SliceBuffer::append(const char* bytes, std::size_t count)
{
    // size_ never exceeds capacity_, so this cannot wrap. With capacity 10 and size 8, appending 5
    // bytes copies 2.
    std::size_t room = capacity_ - size_;
    std::size_t taken = count < room ? count : room;
    if (taken > 0) {
        std::memcpy(data_ + size_, bytes, taken);
        size_ += taken;
    }
}
