/*
 * Counts the reporting requests under way: start adds one, the wrapped completion takes it off,
 * and waitForAll sleeps until the count is zero or the deadline passes.
 */
#include "ProductInstaller/Telemetry/TelemetryRequests.h"

#include <condition_variable>
#include <mutex>

namespace TelemetryRequests {
namespace {

// Never destroyed: a request thread may still finish while the process exits.
struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};

InFlight& inFlight()
{
    static auto* state = new InFlight();
    return *state;
}

} // namespace

void start(HttpRequest request, std::function<void(HttpResult)> completion)
{
    InFlight& state = inFlight();
    {
        // Counted before the request starts, because a quick completion could otherwise bring the
        // count to -1.
        std::lock_guard lock(state.mutex);
        ++state.count;
    }
    startHttpRequest(std::move(request), [completion = std::move(completion), &state](HttpResult result) {
        if (completion) {
            completion(std::move(result));
        }
        // Taken off only after the caller's completion has returned, so a completion that calls
        // waitForAll would wait for itself until the deadline.
        std::lock_guard lock(state.mutex);
        if (--state.count == 0) {
            state.idle.notify_all();
        }
    });
}

bool waitForAll(std::chrono::steady_clock::time_point deadline)
{
    InFlight& state = inFlight();
    std::unique_lock lock(state.mutex);
    return state.idle.wait_until(lock, deadline, [&] { return state.count == 0; });
}

} // namespace TelemetryRequests
