/*
 * Runs delayed, repeating and animated actions on GLib timeouts of the main context. RealClock
 * builds both schedule() and animate() on TimeoutHandle, whose callback returns true to be called
 * again. current() prefers the installed clock.
 */
#include "ProductInstaller/Controls/WebView/AnimationClock.h"

#include <glib.h>

#include <algorithm>

namespace {

// One GLib timeout on the main context; the handle destroys it.
class TimeoutHandle final : public AnimationClock::Handle {
public:
    TimeoutHandle(unsigned milliseconds, std::function<bool()> tick) : source_(g_timeout_source_new(milliseconds))
    {
        // The function moves to the heap because GLib calls it later; GLib frees it through
        // destroy().
        g_source_set_callback(source_, run, new std::function<bool()>(std::move(tick)), destroy);
        g_source_attach(source_, g_main_context_default());
    }
    ~TimeoutHandle() override
    {
        // Destroying stops further ticks, also when the source has already ended; the unref then
        // gives up the reference held since creation.
        g_source_destroy(source_);
        g_source_unref(source_);
    }

private:
    // GLib keeps the callback's data alive while it runs, also when the tick destroys its own
    // handle.
    static gboolean run(gpointer data)
    {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    static void destroy(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

    GSource* source_;
};

class RealClock final : public AnimationClock {
public:
    double now() override { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

    std::unique_ptr<Handle> schedule(double delay, bool repeats, std::function<void()> action) override
    {
        // Negative delays become 0 and fractions of a millisecond are cut: 0.0169 seconds gives
        // 16.
        const auto milliseconds = static_cast<unsigned>(std::max(0.0, delay) * 1000.0);
        return std::make_unique<TimeoutHandle>(milliseconds, [repeats, action = std::move(action)] {
            action();
            return repeats;
        });
    }

    std::unique_ptr<Handle> animate(double duration, Progress progress, std::function<void()> completion) override
    {
        const double start = now();
        // This call happens before animate() returns, so the caller has no handle yet.
        progress(0.0);
        return std::make_unique<TimeoutHandle>(
            frameMilliseconds, [this, start, duration, progress = std::move(progress), completion = std::move(completion)] {
                // Measured from elapsed time, so late ticks do not stretch the animation: 0.5 of 2
                // seconds gives 0.25. A duration of zero or less finishes at the first tick.
                const double fraction = duration > 0 ? std::min(1.0, (now() - start) / duration) : 1.0;
                progress(fraction);
                if (fraction < 1.0) {
                    return true;
                }
                completion();
                return false;
            });
    }

private:
    static constexpr unsigned frameMilliseconds = 16;
};

AnimationClock* installedClock = nullptr;

} // namespace

AnimationClock& AnimationClock::current()
{
    static RealClock realClock;
    return installedClock ? *installedClock : realClock;
}

// The pointer is not owned, so the clock must outlive its installation. The result is null when
// the real clock was in use.
AnimationClock* AnimationClock::install(AnimationClock* clock)
{
    AnimationClock* previous = installedClock;
    installedClock = clock;
    return previous;
}
