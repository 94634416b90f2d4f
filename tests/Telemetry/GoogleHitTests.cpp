/*
 * Sends hits from a PIGoogleReporter to the local services simulator and checks the queries that
 * arrive at its /collect path. A call such as event() passes a hit to the sender installed in
 * SetUp, which puts it on the network; collected() then waits for the simulator's log and decodes
 * the queries. Sending doesn't block the caller, so a test waits for a number of hits before it
 * reads them, and tests that send several at once don't count on their order. The last test uses
 * no network and asks the reporter for its parameters and address directly.
 */
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Telemetry/TelemetryRequests.h"
#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/WorkflowTestSupport.h"
#include "tests/demo/SimulatorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Parameters = PIGoogleReporter::Parameters;

// A reporter of an installer bundle whose collection base is the services simulator, sending
// its hits over HTTP as the shared one does.
class GoogleHits : public SimulatorTest {
protected:
    void SetUp() override
    {
        environment.set("LANG", "zh_CN.UTF-8");
        environment.unset("LANGUAGE");
        environment.unset("LC_ALL");
        environment.unset("LC_MESSAGES");
        // The base set-up comes before the bundle is made, since GoogleAnalyticsBaseURL is filled
        // in from the simulator.
        SimulatorTest::SetUp();
        // Removes a client identifier stored earlier under this domain, so that no test starts
        // from one that another left behind.
        defaults.removeObject(ClientIdentifier::defaultsKey);
        bundle = makeTestBundle(folder / "Installer.app", {{"CFBundleName", "Demo Installer"},
                                                           {"CFBundleIdentifier", "com.example.installer"},
                                                           {"CFBundleShortVersionString", "2.3.4"},
                                                           {"GoogleAnalyticsBaseURL", simulator->baseURL()}});
        reporter = std::make_unique<PIGoogleReporter>(identifier, bundle);
        // The sender captures the fixture and finds the reporter through it, so it may be called
        // only while the fixture lives.
        reporter->setHitSender([this](const PIGoogleHit& hit) { reporter->sendOverHttp(hit); });
        reporter->configure("UA-1-1");
    }

    // The queries of the hits the collector received, decoded, once `count` have arrived.
    std::vector<std::map<std::string, std::string>> collected(size_t count)
    {
        // A timeout is only recorded as a failure and the function still returns what has arrived.
        // Callers therefore assert the size before they index the result.
        EXPECT_TRUE(waitUntil([&] { return logged("/collect").size() >= count; }));
        std::vector<std::map<std::string, std::string>> hits;
        for (const auto& entry : logged("/collect")) {
            hits.push_back(queryFields(entry["query"].get<std::string>()));
        }
        return hits;
    }

    ScopedEnvironment environment;
    UserDefaults defaults{"com.example.installer"};
    // Built from defaults, so it has to stay declared below it. Members are destroyed in reverse
    // order, which also ends the reporter before the identifier and bundle it was made from.
    ClientIdentifier identifier{defaults};
    Bundle bundle;
    std::unique_ptr<PIGoogleReporter> reporter;
};

TEST_F(GoogleHits, AHitCarriesTheReportersParametersAndThenItsOwn)
{
    // The arguments are numbered from one by position: "1001" becomes cd1 and "Demo" becomes cd2.
    reporter->setCustomDimensionArguments({"1001", "Demo"});
    reporter->event("Unzip", "切换ditto命令解压", "/Demo.zip", Parameters{{"Result", "Succeed"}, {"ul", "fr"}});
    auto hits = collected(1);
    ASSERT_EQ(hits.size(), 1u);
    // The user agent writes the system version with underscores, so 14.2.1 would appear as 14_2_1.
    std::string system = operatingSystemVersionString();
    std::replace(system.begin(), system.end(), '.', '_');
    // The whole map is compared, so a surplus parameter fails as surely as a missing one. The
    // screen is 0x0 because no size was set.
    const std::map<std::string, std::string> expected = {
        {"tid", "UA-1-1"},
        {"aid", "com.example.installer"},
        {"cid", identifier.value()},
        {"an", "Demo Installer"},
        {"av", "2.3.4"},
        {"ua", "Mozilla/5.0 (Macintosh; Intel Mac OS X " + system +
                   ") AppleWebKit/603.2.4 (KHTML, like Gecko) Demo Installer/2.3.4"},
        {"ul", "fr"}, // the hit's own parameter wins
        {"sr", "0x0"},
        {"v", "1"},
        {"t", "event"},
        {"cd1", "1001"},
        {"cd2", "Demo"},
        {"aip", "1"},
        {"ec", "Unzip"},
        {"ea", "切换ditto命令解压"},
        {"el", "/Demo.zip"},
        {"Result", "Succeed"},
    };
    EXPECT_EQ(hits[0], expected);
    EXPECT_EQ(logged("/collect")[0]["method"], "GET");
}

TEST_F(GoogleHits, ValuesArriveExactlyAsGiven)
{
    // Each text but the empty one has characters that a query or its decoding could alter. Left
    // unescaped, "a&b" would end at "a" and start a parameter "b", and "%41" would be decoded to
    // "A". The empty label must still arrive as a parameter.
    const std::vector<std::string> labels = {"a&b", "key=value", "1+1", "a/b?c#d", "空 格", "%41", "", "a;b"};
    for (const auto& label : labels) {
        reporter->event("Label", std::nullopt, label);
    }
    auto hits = collected(labels.size());
    ASSERT_EQ(hits.size(), labels.size());
    auto keys = [](const std::map<std::string, std::string>& hit) {
        std::vector<std::string> names;
        for (const auto& [name, value] : hit) {
            names.push_back(name);
        }
        return names;
    };
    std::vector<std::string> arrived;
    for (const auto& hit : hits) {
        ASSERT_TRUE(hit.contains("el"));
        arrived.push_back(hit.at("el"));
        EXPECT_EQ(keys(hit), keys(hits[0])) << "no parameter split off";
    }
    // Requests may finish in a different order from the calls, so both lists are sorted. Unlike a
    // set, sorted lists still show a label that arrived twice.
    std::sort(arrived.begin(), arrived.end());
    auto sortedLabels = labels;
    std::sort(sortedLabels.begin(), sortedLabels.end());
    EXPECT_EQ(arrived, sortedLabels);
}

TEST_F(GoogleHits, OnlyTheEventPartsGivenAreSent)
{
    reporter->event("Installer_Number", std::nullopt, std::nullopt);
    auto hits = collected(1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].at("ec"), "Installer_Number");
    EXPECT_FALSE(hits[0].contains("ea"));
    EXPECT_FALSE(hits[0].contains("el"));

    reporter->event("Crash", "PICrashReporter", "");
    // The simulator's log keeps the first hit, so the count to wait for is two. Index 1 is the
    // second event because the first had arrived before it was sent.
    hits = collected(2);
    ASSERT_EQ(hits.size(), 2u);
    const auto query = logged("/collect")[1]["query"].get<std::string>();
    // The added ampersands let one search find an empty el at the start, middle or end of the raw
    // query.
    EXPECT_NE(("&" + query + "&").find("&el=&"), std::string::npos) << query;
}

TEST_F(GoogleHits, WithoutATrackerIdentifierNothingIsSent)
{
    reporter->configure("");
    LogCapture log;
    reporter->event("Installer_Number", std::nullopt, std::nullopt);
    // There is no arrival to wait for here. Letting pending requests finish first means that an
    // empty log shows nothing was sent, not that the check came too early.
    EXPECT_TRUE(TelemetryRequests::waitForAll(std::chrono::steady_clock::now() + 30s));
    EXPECT_TRUE(logged("/collect").empty());
    const auto lines = log.lines();
    const std::vector<std::string> expected =
        {"GoogleReporter event ignored.", "You must set your tracker ID UA-XXXXX-XX with GoogleReporter.configure()"};
    // Looks for the two lines next to each other and in this order, with other log lines allowed
    // around them.
    EXPECT_TRUE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end());
}

TEST_F(GoogleHits, TheFrontEndsUserAgentAndScreenReplaceTheDefaults)
{
    // Replaces the default as a whole: the application name and version are not appended to it, as
    // the exact comparison below shows.
    reporter->setUserAgent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)");
    reporter->setUserAgent(""); // an empty answer of the web view changes nothing
    reporter->setScreenResolution(1280, 800);
    reporter->event("Banner_Link", std::nullopt, std::nullopt);
    auto hits = collected(1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].at("ua"), "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)");
    EXPECT_EQ(hits[0].at("sr"), "1280x800");
}

TEST_F(GoogleHits, TheOtherHitKindsAndSwitches)
{
    reporter->setAnonymizeIP(false);
    reporter->screenView("Welcome");
    reporter->session(true);
    reporter->exception("boom", true);
    auto hits = collected(3);
    ASSERT_EQ(hits.size(), 3u);
    // The three hits may arrive in any order, so they are looked up by kind. The session hit has
    // no "t" and is filed under a name made up here.
    std::map<std::string, std::map<std::string, std::string>> byKind;
    for (const auto& hit : hits) {
        byKind[hit.contains("t") ? hit.at("t") : "session"] = hit;
        // Switching anonymizing off removes the parameter altogether; it isn't sent as 0.
        EXPECT_FALSE(hit.contains("aip"));
    }
    EXPECT_EQ(byKind["screenView"].at("cd"), "Welcome");
    EXPECT_EQ(byKind["session"].at("sc"), "start");
    EXPECT_EQ(byKind["session"].at("dp"), "Demo Installer");
    EXPECT_EQ(byKind["exception"].at("exd"), "boom");
    EXPECT_EQ(byKind["exception"].at("exf"), "1");
}

TEST_F(GoogleHits, OutsideQuietModeEveryHitIsLogged)
{
    reporter->setQuietMode(false);
    LogCapture log;
    reporter->event("Quit", "Quit_Quit", std::nullopt);
    collected(1);
    // The path is joined directly to the base address, which therefore has to end in a slash.
    EXPECT_TRUE(loggedLineStartingWith(log, "Sending GA Report: " + simulator->baseURL() + "collect?"));
}

TEST(GoogleHitParameters, AKeyWithoutAValueIsLeftOut)
{
    UserDefaults defaults("com.example.bare");
    ClientIdentifier identifier(defaults);
    TemporaryDirectory folder;
    // No name, identifier or version in the bundle.
    PIGoogleReporter reporter(identifier, makeTestBundle(folder / "Bare.app", {}));
    reporter.configure("UA-1-1");
    // The hit itself brings nothing, so whatever is present was supplied by the reporter.
    auto parameters = reporter.hitParameters(PIGoogleHit{std::nullopt, {}});
    ASSERT_TRUE(parameters);
    for (const char* key : {"aid", "an", "av", "t", "cd1", "ea"}) {
        EXPECT_FALSE(parameters->contains(key)) << key;
    }
    for (const char* key : {"tid", "cid", "ua", "ul", "sr", "v", "aip"}) {
        EXPECT_TRUE(parameters->contains(key)) << key;
    }
    // No collection address is built in: without one there is no hit to send.
    EXPECT_EQ(reporter.generateUrl({{"b", "2"}, {"a", "x y"}}), std::nullopt);

    PIGoogleReporter configured(identifier,
                                makeTestBundle(folder / "Configured.app",
                                               {{"GoogleAnalyticsBaseURL", "https://collector.example.com/"}}));
    // Parameters come out sorted by name, "a" before "b" although given the other way round, and
    // the space is written as %20, not as a plus sign.
    auto url = configured.generateUrl({{"b", "2"}, {"a", "x y"}});
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://collector.example.com/collect?a=x%20y&b=2");
}

} // namespace
