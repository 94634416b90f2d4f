/*
 * Runs delayed work on one background thread. The after function puts an item with its due time
 * into a map guarded by a mutex and wakes the thread, whose loop waits for the earliest item,
 * takes it out and runs it. Items share that thread, so a slow one holds up those behind it.
 */
#include "Fardel/Dispatch/TimerQueue.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace fardel::TimerQueue {
namespace {

using Clock = std::chrono::steady_clock;

class Timer {
public:
    Timer()
    {
        std::thread([this] { run(); }).detach();
    }

    void add(double seconds, std::function<void()> work)
    {
        auto delay =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds > 0 ? seconds : 0));
        {
            std::lock_guard lock(mutex_);
            // The sequence number keeps the keys distinct: two items with the same due time both
            // stay in the map, in submission order.
            items_.emplace(std::make_pair(Clock::now() + delay, sequence_++), std::move(work));
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "Fardel.Timer");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (items_.empty()) {
                wake_.wait(lock, [&] { return !items_.empty(); });
                continue;
            }
            auto first = items_.begin();
            if (first->first.first > Clock::now()) {
                // An item added meanwhile ends this wait, and the loop looks at the front again.
                wake_.wait_until(lock, first->first.first);
                continue;
            }
            auto work = std::move(first->second);
            items_.erase(first);
            // Work may itself call after, which takes this mutex; holding it here would deadlock.
            lock.unlock();
            work();
            work = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::pair<Clock::time_point, unsigned long long>, std::function<void()>> items_;
    unsigned long long sequence_ = 0;
};

Timer& shared()
{
    // Lives until the process ends; its thread never stops.
    static Timer* timer = new Timer();
    return *timer;
}

} // namespace

void after(double seconds, std::function<void()> work)
{
    shared().add(seconds, std::move(work));
}

} // namespace fardel::TimerQueue
