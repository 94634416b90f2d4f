#pragma once

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}

// A timed change driven by a widget's frame clock: every frame reports how far the change
// has come (0 to 1, linear in time) until the duration has passed; then the completion runs
// once. Frames only come while the widget is mapped, so an animation of a hidden widget
// waits until it is shown again.
//
// Time is read from one clock shared by every animation: monotonic seconds, replaced by
// tests so that an animation can be run to any point without waiting for it.
class PIAnimation {
public:
    using Step = std::function<void(double fraction)>;
    using Completion = std::function<void()>;

    PIAnimation() = default;
    ~PIAnimation();
    PIAnimation(const PIAnimation&) = delete;
    PIAnimation& operator=(const PIAnimation&) = delete;

    // Starts a new change (stopping the one running, without its completion). The step and
    // the completion may destroy this animation.
    void start(Gtk::Widget& widget, double duration, Step step, Completion completion = {});
    // Stops the change where it is; its completion does not run.
    void stop();
    bool isRunning() const;

    // The shared clock, in seconds.
    static double now();
    // Replaces the clock; an empty function puts the real one back.
    static void setClockForTesting(std::function<double()> clock);

private:
    struct State;
    std::shared_ptr<State> state_;
};
