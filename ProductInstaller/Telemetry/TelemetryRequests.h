#pragma once

#include "Support/HttpClient.h"

#include <chrono>
#include <functional>

// The requests of the reporting channels that nobody waits for as they go out (Google
// Analytics hits, the start-up side request, the report posted in process). Each runs on a
// thread of its own; the exit hand-over waits for those still on their way, so that a hit
// sent just before the installer quits still arrives.
namespace TelemetryRequests {

// Carries the request out on a thread of its own and calls the completion there.
void start(HttpRequest request, std::function<void(HttpResult)> completion);

// Waits until every request started so far has completed, its completion included, but no
// longer than until the deadline. True when none is left.
bool waitForAll(std::chrono::steady_clock::time_point deadline);

} // namespace TelemetryRequests
