/*
 * Runs posted work in order on a single thread that starts with the object and ends in `stop`.
 * `post` and `stop` both hold the mutex around the stop flag and the queue, so nothing can be
 * queued after `stop` has cleared it.
 */
#include "ProductInstaller/Installation/WorkQueue.h"

WorkQueue::WorkQueue() : worker_([this](std::stop_token stop) { run(stop); })
{
}

WorkQueue::~WorkQueue()
{
    stop();
}

void WorkQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        if (worker_.get_stop_token().stop_requested()) {
            return;
        }
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

bool WorkQueue::isCurrent() const
{
    return std::this_thread::get_id() == worker_.get_id();
}

bool WorkQueue::stopRequested() const
{
    return worker_.get_stop_token().stop_requested();
}

void WorkQueue::stop()
{
    if (!worker_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        worker_.request_stop();
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void WorkQueue::run(std::stop_token stop)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            // The wait answers false only when a stop was requested and the queue is empty, which
            // `stop` brings about under this lock.
            if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) {
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so a piece may itself post.
        work();
        if (stop.stop_requested()) {
            return;
        }
    }
}
