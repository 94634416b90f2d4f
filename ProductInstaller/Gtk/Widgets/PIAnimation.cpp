/*
 * Runs a change on a widget's frame ticks until its time is up. Starting builds a shared state and
 * registers a tick callback that holds it only weakly; a tick reads the clock, reports the
 * fraction and, at the end, clears the state before calling the completion. Stopping, finishing
 * and the widget's destruction all mark the state as not running, which is what the callback
 * checks.
 */
#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"

#include <gtkmm/widget.h>

#include <algorithm>
#include <utility>

namespace {

std::function<double()>& testClock()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

struct PIAnimation::State {
    Gtk::Widget* widget = nullptr;
    guint tickId = 0;
    sigc::connection destroyed;
    double startTime = 0;
    double duration = 0;
    Step step;
    Completion completion;
    bool running = false;

    void detach()
    {
        running = false;
        if (widget != nullptr && tickId != 0)
            widget->remove_tick_callback(tickId);
        tickId = 0;
        destroyed.disconnect();
        widget = nullptr;
    }
};

PIAnimation::~PIAnimation()
{
    stop();
}

void PIAnimation::start(Gtk::Widget& widget, double duration, Step step, Completion completion)
{
    stop();
    auto state = std::make_shared<State>();
    state->widget = &widget;
    state->startTime = now();
    state->duration = duration;
    state->step = std::move(step);
    state->completion = std::move(completion);
    state->running = true;
    // The widget's tick callbacks go with it; nothing is left to remove then.
    state->destroyed = widget.signal_destroy().connect([raw = state.get()] {
        // The bare pointer stays valid because stopping and finishing both disconnect this handler
        // before the state can go.
        raw->tickId = 0;
        raw->widget = nullptr;
        raw->running = false;
    });
    std::weak_ptr<State> weak = state;
    state->tickId = widget.add_tick_callback([weak](const Glib::RefPtr<Gdk::FrameClock>&) {
        auto current = weak.lock(); // keeps the state alive while its handlers run
        if (!current || !current->running)
            return false;
        // With a duration of 0.25 s, 0.1 s gives 0.4 and 0.3 s gives 1; a duration of 0 gives 1
        // without a division.
        double elapsed = now() - current->startTime;
        // Within a nanosecond of its end (rounding of the clock's seconds) the change is done.
        double fraction = elapsed + 1e-9 >= current->duration ? 1.0 : std::clamp(elapsed / current->duration, 0.0, 1.0);
        if (current->step)
            current->step(fraction);
        // The step may have stopped or restarted the animation; this old callback then ends
        // without a completion.
        if (fraction < 1.0 || !current->running)
            return current->running;
        Completion finished = std::move(current->completion);
        current->running = false;
        current->tickId = 0; // removed by returning false
        current->destroyed.disconnect();
        current->widget = nullptr;
        if (finished)
            finished();
        return false;
    });
    state_ = std::move(state);
}

void PIAnimation::stop()
{
    if (state_) {
        // Detached explicitly, since a tick in progress may still hold the state after the reset.
        state_->detach();
        state_.reset();
    }
}

bool PIAnimation::isRunning() const
{
    return state_ && state_->running;
}

double PIAnimation::now()
{
    if (testClock())
        return testClock()();
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

void PIAnimation::setClockForTesting(std::function<double()> clock)
{
    testClock() = std::move(clock);
}
