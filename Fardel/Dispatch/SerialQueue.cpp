#include "Fardel/Dispatch/SerialQueue.h"

#include <chrono>
#include <pthread.h>
#include <thread>

namespace fardel {

namespace {

// How long a worker waits for more work before it ends.
constexpr auto workerLinger = std::chrono::seconds(2);

thread_local const SerialQueue* runningQueue = nullptr;

} // namespace

std::shared_ptr<SerialQueue> SerialQueue::make(std::string label)
{
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

void SerialQueue::async(std::function<void()> work)
{
    bool startWorker = false;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        if (!workerActive_) {
            workerActive_ = true;
            startWorker = true;
        }
    }
    if (startWorker) {
        std::thread(drain, shared_from_this()).detach();
    } else {
        wake_.notify_one();
    }
}

std::string SerialQueue::currentLabel()
{
    return runningQueue != nullptr ? runningQueue->label_ : std::string();
}

void SerialQueue::drain(std::shared_ptr<SerialQueue> queue)
{
    // Thread names are limited to 15 bytes; the tail of the label tells most.
    std::string name = queue->label_.size() > 15 ? queue->label_.substr(queue->label_.size() - 15) : queue->label_;
    pthread_setname_np(pthread_self(), name.c_str());
    runningQueue = queue.get();
    std::unique_lock lock(queue->mutex_);
    for (;;) {
        if (queue->items_.empty()) {
            queue->wake_.wait_for(lock, workerLinger, [&] { return !queue->items_.empty(); });
            if (queue->items_.empty()) {
                queue->workerActive_ = false;
                break;
            }
        }
        auto work = std::move(queue->items_.front());
        queue->items_.pop_front();
        lock.unlock();
        work();
        work = nullptr; // release what the item captured before taking the lock again
        lock.lock();
    }
    runningQueue = nullptr;
}

} // namespace fardel
