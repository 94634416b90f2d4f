#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

// The analytics events of the installer: a name and properties (texts or numbers). Tracking
// returns at once and never fails; events are kept on disk and sent in batches by the
// analytics event tracker, which adds the common properties to each.
namespace PIAnalytics {

// An object of property names and values, or null for an event without properties.
using Properties = nlohmann::json;

void track(const std::string& event, const Properties& properties = nullptr);

// Where tracked events go: the analytics event tracker once it has started (tests put their
// own). Events tracked while there is none wait in memory and go to the next sink set.
// Returns the sink set before.
using Sink = std::function<void(const std::string& event, const Properties& properties)>;
Sink setSink(Sink sink);

} // namespace PIAnalytics

// One analytics event: its name and properties (null for none).
struct PIAnalyticsEvent {
    std::string name;
    PIAnalytics::Properties properties;
};

// An error as the analytics events carry it: "error_code" and "error_msg".
struct PIEventError {
    long code = 0;
    std::string description;
};
