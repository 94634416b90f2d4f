#pragma once

#include "Support/Bundle.h"

// Which reporting channels a run of the installer may send on: the one place that decides.
//
// A channel its maker switched off (its address or tracker identifier left empty) sends
// nothing: no request, no thread, nothing stored for a later run. The analytics events and
// the Google Analytics hits follow the user's steps through the installer; a user who set
// DO_NOT_TRACK turns those two off as well. The side report and the install report are the
// maker's record of the installation itself and go wherever the maker configured them.

// Whether a value of DO_NOT_TRACK opts out (nullptr: the variable is not set). The convention
// command-line tools follow is DO_NOT_TRACK=1; any value but none, "" and "0" opts out, so that
// a user who wrote "true" or "yes" is not tracked either.
bool doNotTrackOptsOut(const char* value);

// Whether this process's user opted out (DO_NOT_TRACK in its environment, read once).
bool userOptedOutOfTracking();

struct ReportingChannels {
    bool sideReport = false;      // SideReportBaseURL
    bool installReport = false;   // ReportBaseURL (the runtime service's base when the key is missing)
    bool analytics = false;       // AnalyticsServerHost, and the user did not opt out
    bool googleAnalytics = false; // GATrackerID and GoogleAnalyticsBaseURL, and the user did not opt out
};

// The channels of the installer `configuration` that are on, for a user who opted out of
// tracking or not.
ReportingChannels reportingChannels(const Bundle& configuration, bool optedOut);
// The same for this process's user.
ReportingChannels reportingChannels(const Bundle& configuration);
