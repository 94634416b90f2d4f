#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

// Shows a download's progress on standard error: a bar redrawn in place on a terminal, a line
// now and then otherwise.
class ProgressDisplay {
public:
    explicit ProgressDisplay(bool terminal);

    // Bytes done and bytes in total (negative when unknown); callable from any thread.
    void update(std::int64_t done, std::int64_t total);
    // Ends the display (the bar's line is finished).
    void finish();

private:
    void draw(std::int64_t done, std::int64_t total);

    const bool terminal_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    std::int64_t lastDone_ = 0;
    std::int64_t lastTotal_ = -1;
    int lastTenth_ = -1;
    bool drawn_ = false;
    bool finished_ = false;
};
