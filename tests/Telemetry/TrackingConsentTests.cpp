// Which reporting channels a run may send on: the maker's addresses, and the user's
// DO_NOT_TRACK, which stops the analytics events and the Google Analytics hits only.

#include "ProductInstaller/Telemetry/TrackingConsent.h"

#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

namespace {

TEST(TrackingConsent, DoNotTrackOptsOutWithAnyValueButNoneEmptyOrZero)
{
    const struct {
        const char* value;
        bool optsOut;
    } cases[] = {
        {nullptr, false}, {"", false},   {"0", false}, {"1", true},
        {"true", true},   {"yes", true}, {" 0", true}, {"00", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doNotTrackOptsOut(c.value), c.optsOut) << (c.value ? c.value : "(not set)");
    }
}

TEST(TrackingConsent, AChannelIsOnWithItsAddressAndTheTrackingOnesOnlyWithoutTheOptOut)
{
    const PlistDictionary everyChannel = {{"ServiceBaseURL", "https://services.example.com/"},
                                          {"ReportBaseURL", "https://reports.example.com/"},
                                          {"SideReportBaseURL", "https://side.example.com/"},
                                          {"AnalyticsServerHost", "collector.example.com"},
                                          {"GATrackerID", "UA-1-1"},
                                          {"GoogleAnalyticsBaseURL", "https://ga.example.com/"}};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> changes; // an empty value: the key is left out
        bool optedOut;
        ReportingChannels on;
    };
    const Case cases[] = {
        {"every channel", {}, false, {true, true, true, true}},
        {"every channel, DO_NOT_TRACK", {}, true, {true, true, false, false}},
        {"side report off", {{"SideReportBaseURL", ""}}, false, {false, true, true, true}},
        {"install report off", {{"ReportBaseURL", ""}}, false, {true, false, true, true}},
        {"analytics off", {{"AnalyticsServerHost", ""}}, false, {true, true, false, true}},
        {"no tracker identifier", {{"GATrackerID", ""}}, false, {true, true, true, false}},
        {"no collection address", {{"GoogleAnalyticsBaseURL", ""}}, false, {true, true, true, false}},
        {"an address that is none", {{"SideReportBaseURL", "side.example.com"}}, false, {false, true, true, true}},
    };
    TemporaryDirectory folder;
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Off both ways: given empty, and left out (but for the install report's key, whose
        // absence means the runtime service's base: below).
        for (bool leftOut : {false, true}) {
            PlistDictionary info = everyChannel;
            for (const auto& [key, value] : c.changes) {
                if (value.empty() && leftOut && key != "ReportBaseURL") {
                    info.erase(key);
                } else {
                    info[key] = value;
                }
            }
            const Bundle bundle = makeTestBundle(folder / ("Installer" + std::to_string(made++) + ".app"), info);
            const ReportingChannels on = reportingChannels(bundle, c.optedOut);
            EXPECT_EQ(on.sideReport, c.on.sideReport);
            EXPECT_EQ(on.installReport, c.on.installReport);
            EXPECT_EQ(on.analytics, c.on.analytics);
            EXPECT_EQ(on.googleAnalytics, c.on.googleAnalytics);
        }
    }

    // The install report's key left out: it goes to the runtime service, when there is one.
    PlistDictionary info = everyChannel;
    info.erase("ReportBaseURL");
    EXPECT_TRUE(reportingChannels(makeTestBundle(folder / "ToService.app", info), false).installReport);
    info.erase("ServiceBaseURL");
    EXPECT_FALSE(reportingChannels(makeTestBundle(folder / "NoService.app", info), false).installReport);
}

} // namespace
