/*
 * Decides which reporting channels may send, from the configuration and the DO_NOT_TRACK variable.
 * Opting out turns off analytics and Google Analytics; the side report and the install report
 * depend on their addresses alone.
 */
#include "ProductInstaller/Telemetry/TrackingConsent.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"

#include <cstdlib>
#include <string_view>

bool doNotTrackOptsOut(const char* value)
{
    if (value == nullptr) {
        return false;
    }
    const std::string_view text(value);
    // Unset, empty and "0" mean no opt-out; other text opts out, even "false" or "00".
    return !text.empty() && text != "0";
}

bool userOptedOutOfTracking()
{
    // Read once, at the first call; later changes to the environment have no effect.
    static const bool optedOut = doNotTrackOptsOut(std::getenv("DO_NOT_TRACK"));
    return optedOut;
}

ReportingChannels reportingChannels(const Bundle& configuration, bool optedOut)
{
    ReportingChannels channels;
    channels.sideReport = sideReportBaseURL(configuration).has_value();
    channels.installReport = reportBaseURL(configuration).has_value();
    channels.analytics = !optedOut && !analyticsServerHost(configuration).empty();
    channels.googleAnalytics =
        !optedOut && !trackID(configuration).value_or("").empty() && googleAnalyticsBaseURL(configuration).has_value();
    return channels;
}

ReportingChannels reportingChannels(const Bundle& configuration)
{
    return reportingChannels(configuration, userOptedOutOfTracking());
}
