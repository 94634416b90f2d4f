/*
 * Puts the calling thread to sleep for a requested time multiplied by a scale factor. Both
 * sleepFor overloads first go through observed, which reports the unscaled duration to the
 * observer and returns the scaled one. A scale set by a test takes precedence over the
 * environment's, and one mutex guards both that scale and the observer.
 */
#include "ProductInstaller/Platform/Pause.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::mutex mutex;
std::optional<double> scaleSetByTest;
PauseTesting::Observer observer;

double environmentScale()
{
    static const double scale = [] {
        const char* text = std::getenv("PI_TEST_DELAY_SCALE");
        if (text == nullptr || text[0] == '\0') {
            return 1.0;
        }
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // The whole text must be a number of at least 0: "0.5" gives 0.5, while "0.5s" and "-1"
        // fall back to 1.
        return end != text && *end == '\0' && value >= 0 ? value : 1.0;
    }();
    return scale;
}

double currentScale()
{
    std::lock_guard lock(mutex);
    return scaleSetByTest.value_or(environmentScale());
}

} // namespace

namespace Pause {

std::chrono::milliseconds scaled(std::chrono::milliseconds duration)
{
    // The cast drops fractions: 15 ms at scale 0.1 lasts 1 ms, and 5 ms becomes 0, which skips the
    // sleep.
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(duration.count()) * currentScale()));
}

namespace {

// Tells the test's observer of a wait and answers how long it lasts.
std::chrono::milliseconds observed(std::chrono::milliseconds duration)
{
    PauseTesting::Observer current;
    {
        // The lock ends with this block because scaled locks the same non-recursive mutex, and the
        // observer may call the setters.
        std::lock_guard lock(mutex);
        current = observer;
    }
    if (current) {
        current(duration);
    }
    return scaled(duration);
}

} // namespace

void sleepFor(std::chrono::milliseconds duration)
{
    const auto wait = observed(duration);
    if (wait.count() > 0) {
        std::this_thread::sleep_for(wait);
    }
}

bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop)
{
    const auto wait = observed(duration);
    if (wait.count() > 0) {
        std::mutex waiting;
        std::condition_variable_any woken;
        std::unique_lock lock(waiting);
        // Nothing notifies this local condition; the always-false predicate leaves only the
        // timeout or a stop request to end the wait.
        woken.wait_for(lock, stop, wait, [] { return false; });
    }
    return !stop.stop_requested();
}

} // namespace Pause

namespace PauseTesting {

void setScale(double scale)
{
    std::lock_guard lock(mutex);
    scaleSetByTest = scale;
}

Observer setObserver(Observer newObserver)
{
    std::lock_guard lock(mutex);
    std::swap(observer, newObserver);
    return newObserver;
}

} // namespace PauseTesting
