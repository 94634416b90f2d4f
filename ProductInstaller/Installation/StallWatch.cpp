/*
 * Runs one thread that sleeps until the quiet time since the last bytes is over, then calls
 * stalled_ once. start(), bytesArrived() and stop() only change the state under mutex_ and wake
 * that thread.
 */
#include "ProductInstaller/Installation/StallWatch.h"

using Clock = std::chrono::steady_clock;

StallWatch::StallWatch(std::chrono::milliseconds quiet, std::function<void()> stalled)
    : quiet_(quiet), stalled_(std::move(stalled)), thread_([this](std::stop_token stop) { run(stop); })
{
}

StallWatch::~StallWatch()
{
    thread_.request_stop();
    thread_.join();
}

void StallWatch::start()
{
    std::lock_guard lock(mutex_);
    watching_ = true;
    told_ = false;
    lastBytes_ = Clock::now();
    wake_.notify_all();
}

void StallWatch::bytesArrived()
{
    std::lock_guard lock(mutex_);
    told_ = false;
    lastBytes_ = Clock::now();
    wake_.notify_all();
}

void StallWatch::stop()
{
    std::lock_guard lock(mutex_);
    watching_ = false;
    wake_.notify_all();
}

bool StallWatch::isQuiet() const
{
    std::lock_guard lock(mutex_);
    return watching_ && Clock::now() - lastBytes_ >= quiet_;
}

void StallWatch::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!watching_ || told_) {
            wake_.wait(lock, stop, [this] { return watching_ && !told_; });
            continue;
        }
        // With 10 s of quiet, bytes at second 4 move the deadline to 14; the sleep still ends at
        // 10, and the loop then waits on.
        const auto deadline = lastBytes_ + quiet_;
        if (Clock::now() < deadline) {
            // Sleeps to the deadline (or the stop); bytes that arrive meanwhile move the
            // deadline, which the loop looks at again.
            wake_.wait_until(lock, stop, deadline, [] { return false; });
            continue;
        }
        // Set before the unlock, so bytes that arrive during the callback clear it again. The
        // unlock lets the callback call start() or stop() without a deadlock.
        told_ = true;
        lock.unlock();
        stalled_();
        lock.lock();
    }
}
