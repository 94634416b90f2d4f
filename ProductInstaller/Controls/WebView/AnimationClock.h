#pragma once

#include <functional>
#include <memory>

// Time as the promotional controls see it: when something started, delayed and repeating
// actions, and animations of a fixed duration. The real clock runs on the main context's
// timeouts; tests install a clock they step by hand, so that no test waits for real seconds.
//
// Every action runs on the main thread. Destroying the handle an operation returned stops it:
// nothing runs after that, so an owner that keeps its handles never hears from an operation
// after it has gone.
class AnimationClock {
public:
    class Handle {
    public:
        virtual ~Handle() = default;
    };
    using Progress = std::function<void(double fraction)>;

    virtual ~AnimationClock() = default;

    // The clock that is installed: the real one unless a test installed another.
    static AnimationClock& current();
    // Installs a clock (empty: the real one again); returns the one that was installed.
    static AnimationClock* install(AnimationClock* clock);

    // Seconds on a monotonic scale.
    virtual double now() = 0;
    // The action once, after the delay, or every `delay` seconds when `repeats` is set.
    virtual std::unique_ptr<Handle> schedule(double delay, bool repeats, std::function<void()> action) = 0;
    // Calls `progress` with fractions rising from 0 to 1 over the duration (1 at the end,
    // exactly once), then `completion`.
    virtual std::unique_ptr<Handle> animate(double duration, Progress progress, std::function<void()> completion) = 0;
};
