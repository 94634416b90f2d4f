#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// Watches a download for a stall: while it watches, `stalled` is called (on the watch's own
// thread) once no byte has arrived for `quiet`, and once again only after bytes have arrived
// since. The caller posts what it does about it to where it works.
class StallWatch {
public:
    StallWatch(std::chrono::milliseconds quiet, std::function<void()> stalled);
    // Stops watching and joins the thread.
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // A download starts (or starts over): the quiet time counts from now.
    void start();
    // Bytes have arrived: the quiet time counts from now.
    void bytesArrived();
    // The download has ended: nothing more is told until the next start.
    void stop();
    // Whether the download is watched and has been quiet for the whole quiet time.
    bool isQuiet() const;

private:
    void run(std::stop_token stop);

    const std::chrono::milliseconds quiet_;
    const std::function<void()> stalled_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    bool watching_ = false;
    bool told_ = false; // this quiet spell has been told
    std::chrono::steady_clock::time_point lastBytes_;
    std::jthread thread_; // last: joined before what it uses goes
};
