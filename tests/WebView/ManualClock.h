#pragma once

#include "ProductInstaller/Controls/WebView/AnimationClock.h"

#include <memory>
#include <vector>

// A clock that only moves when the test says so; installed while it lives. Delays, timers
// and animations run in time order as `advance` passes their moments.
class ManualClock final : public AnimationClock {
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    double now() override { return now_; }
    std::unique_ptr<Handle> schedule(double delay, bool repeats, std::function<void()> action) override;
    std::unique_ptr<Handle> animate(double duration, Progress progress, std::function<void()> completion) override;

    // Moves the time on, running every action that falls due on the way, then steps the
    // animations still running to the new time.
    void advance(double seconds);
    // How many delays, timers and animations are waiting.
    std::size_t pending() const;

private:
    struct Entry;
    class EntryHandle;

    AnimationClock* previous_;
    double now_ = 1000.0;
    std::vector<std::shared_ptr<Entry>> entries_;
};
