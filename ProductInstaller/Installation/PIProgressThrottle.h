#pragma once

#include <chrono>
#include <optional>

// The progress display's throttle: a new value is shown only when at least 0.1 s have passed
// since the last shown one and it differs from it by at least 0.1 percentage points.
class PIProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds minimumInterval{100};
    static constexpr double minimumChange = 0.1;

    // Whether the value is to be shown now; when it is, it becomes the last shown value.
    bool accept(double value, Clock::time_point now);

    double lastProgressValue() const { return lastProgressValue_; }

private:
    std::optional<Clock::time_point> lastRecordDate_;
    double lastProgressValue_ = 0;
};
