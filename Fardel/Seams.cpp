/*
 * Keeps process-wide callbacks that the slice writer calls around its disk work, on its own queue.
 * Because they are shared, one hook sees the events of all transfers. Setting an empty function
 * removes a hook, since each call tests for one first.
 */
#include "Fardel/Seams.h"

#include <mutex>

namespace fardel::Seams {
namespace {

struct Hooks {
    std::mutex mutex;
    std::function<void()> beforeRecordWrite;
    std::function<void(std::uint64_t)> flushed;
    std::function<void(std::int64_t)> recordWritten;
};

Hooks& hooks()
{
    // Never deleted, so a queue still running during exit does not meet a destroyed mutex.
    static Hooks* shared = new Hooks(); // lives until the process ends
    return *shared;
}

// A copy, so that the hook runs without the lock.
template <typename Hook> Hook current(Hook Hooks::*hook)
{
    // A hook fetched here may still run after a setter has replaced it.
    std::lock_guard lock(hooks().mutex);
    return hooks().*hook;
}

template <typename Hook> void replace(Hook Hooks::*hook, Hook value)
{
    std::lock_guard lock(hooks().mutex);
    hooks().*hook = std::move(value);
}

} // namespace

void beforeRecordWrite()
{
    if (auto hook = current(&Hooks::beforeRecordWrite)) {
        hook();
    }
}

void flushed(std::uint64_t bytes)
{
    if (auto hook = current(&Hooks::flushed)) {
        hook(bytes);
    }
}

// Called while the writer holds its generation lock, so an observer must not wait for
// replaceContents.
void recordWritten(std::int64_t writtenLength)
{
    if (auto hook = current(&Hooks::recordWritten)) {
        hook(writtenLength);
    }
}

void setBeforeRecordWrite(std::function<void()> hook)
{
    replace(&Hooks::beforeRecordWrite, std::move(hook));
}

void setFlushObserver(std::function<void(std::uint64_t)> observer)
{
    replace(&Hooks::flushed, std::move(observer));
}

void setRecordObserver(std::function<void(std::int64_t)> observer)
{
    replace(&Hooks::recordWritten, std::move(observer));
}

} // namespace fardel::Seams
