#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// One worker thread and the work posted to it, run one piece at a time in the order posted.
// Anyone may post from any thread. Stopping asks the piece at work to end (its waits through
// `pause` end at once; it sees `stopRequested`), drops what is still queued and joins the
// thread; work posted after that is dropped.
class WorkQueue {
public:
    WorkQueue();
    // Stops.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void post(std::function<void()> work);

    // Whether the calling thread is the queue's worker.
    bool isCurrent() const;

    // Ends the work as described above; waits for the piece at work. Safe to call more than
    // once, but not from the worker itself.
    void stop();
    bool stopRequested() const;
    // The token a piece of work passes to what it waits for (Pause::sleepFor).
    std::stop_token stopToken() const { return worker_.get_stop_token(); }

private:
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> queue_;
    std::jthread worker_;
};
