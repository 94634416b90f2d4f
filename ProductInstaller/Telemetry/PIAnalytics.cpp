#include "ProductInstaller/Telemetry/PIAnalytics.h"

#include <mutex>
#include <utility>
#include <vector>

namespace PIAnalytics {
namespace {

struct State {
    std::mutex mutex;
    Sink sink;
    std::vector<std::pair<std::string, Properties>> waiting;
};

State& state()
{
    // Never destroyed: events are tracked from other threads until the process ends.
    static auto* shared = new State();
    return *shared;
}

} // namespace

void track(const std::string& event, const Properties& properties)
{
    Sink sink;
    {
        std::lock_guard lock(state().mutex);
        if (!state().sink) {
            state().waiting.emplace_back(event, properties);
            return;
        }
        sink = state().sink;
    }
    sink(event, properties);
}

Sink setSink(Sink sink)
{
    std::lock_guard lock(state().mutex);
    Sink previous = std::exchange(state().sink, sink);
    if (sink) {
        // Under the lock, so that no event tracked meanwhile overtakes the waiting ones.
        for (const auto& [event, properties] : state().waiting) {
            sink(event, properties);
        }
        state().waiting.clear();
    }
    return previous;
}

} // namespace PIAnalytics
