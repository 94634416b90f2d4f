#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Telemetry/CrashReporter/PICrashReporter.h"
#include "ProductInstaller/Telemetry/PITelemetry.h"
#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/demo/SimulatorFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

// The installer's start and exit played by the telemetry probe in child processes, against
// the services simulator. (What the installer itself reports for a crash: InstallTelemetry.)
class ReportingRuns : public SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        PlistDictionary info = simulatorServiceKeys(*simulator);
        info["CFBundleIdentifier"] = "com.example.reporting";
        info["PID"] = "1001";
        bundle = makeProbeBundle(folder / "Installer.app", info, false);
    }

    ProcessResult run(const std::vector<std::string>& arguments) { return runOf(bundle, arguments); }

    ProcessResult runOf(const Bundle& probe, const std::vector<std::string>& arguments)
    {
        ProcessOptions options;
        options.captureStandardOutput = true;
        auto result = runProcess(*probe.executablePath(), arguments, options);
        EXPECT_TRUE(result);
        return result.value_or(ProcessResult{});
    }

    std::vector<std::filesystem::path> markers() const { return PICrashReporter::markers(telemetryFolder(bundle)); }

    std::vector<nlohmann::json> eventsNamed(const std::string& name) const
    {
        std::vector<nlohmann::json> found;
        for (const auto& event : analyticsEvents(*simulator)) {
            if (event["event"] == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    Bundle bundle;
};

TEST_F(ReportingRuns, ACrashIsReportedByTheNextStartAndThenForgotten)
{
    const struct {
        const char* mode;
        int signal;
    } crashes[] = {{"crash", SIGSEGV}, {"abort", SIGABRT}};
    for (const auto& crash : crashes) {
        const ProcessResult crashed = run({crash.mode});
        EXPECT_EQ(crashed.terminationSignal, crash.signal)
            << crash.mode << ": ends by its signal, as without a reporter";
    }
    auto found = markers();
    ASSERT_EQ(found.size(), 2u);
    // One marker per crash, each with its own signal; the markers are named by process
    // identifiers, whose order need not be the order of the crashes.
    std::multiset<std::string> signals;
    std::multiset<std::string> expectedSignals;
    for (size_t i = 0; i < found.size(); ++i) {
        const std::string marker = readFile(found[i]);
        const auto at = marker.find("signal: ");
        ASSERT_NE(at, std::string::npos) << marker;
        signals.insert(marker.substr(at, marker.find('\n', at) - at));
        expectedSignals.insert("signal: " + std::to_string(crashes[i].signal));
        EXPECT_NE(marker.find("backtrace:\n"), std::string::npos) << marker;
        EXPECT_GT(std::count(marker.begin(), marker.end(), '\n'), 4) << "a backtrace of some frames: " << marker;
    }
    EXPECT_EQ(signals, expectedSignals);
    EXPECT_TRUE(analyticsEvents(*simulator).empty());

    const ProcessResult started = run({"start"});
    EXPECT_EQ(started.exitStatus, 0);
    // The hand-over ends with the tracker's sending thread joined, so that no request of it
    // runs while the process ends.
    EXPECT_EQ(started.standardOutput, "crash reports: 2\nanalytics threads: 0\n");
    EXPECT_TRUE(markers().empty()) << "each marker is removed once reported";

    // The delegate was asked once for each, from the main queue after the start sequence:
    // what it tracked went with the run's events.
    EXPECT_EQ(eventsNamed("downloader_crash").size(), 2u);
    EXPECT_EQ(eventsNamed("downloader_startup").size(), 1u);

    const ProcessResult again = run({"start"});
    EXPECT_EQ(again.standardOutput, "crash reports: 0\nanalytics threads: 0\n");
    EXPECT_EQ(eventsNamed("downloader_crash").size(), 2u);
}

TEST_F(ReportingRuns, EventsOfARunKilledBeforeItsExitAreSentByTheNextRun)
{
    const ProcessResult killed = run({"track-and-kill", "5"});
    EXPECT_EQ(killed.terminationSignal, SIGKILL);
    EXPECT_TRUE(analyticsEvents(*simulator).empty());
    EXPECT_TRUE(markers().empty()) << "a kill is no crash";

    ASSERT_EQ(run({"start"}).exitStatus, 0);
    const auto events = eventsNamed("probe_event");
    ASSERT_EQ(events.size(), 5u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(events[n]["properties"]["n"], n);
        EXPECT_EQ(events[n]["properties"]["pid"], 1001) << "with the common properties of its run";
        EXPECT_EQ(events[n]["properties"]["tid"], "UA_Vaz_Web");
    }
    EXPECT_EQ(eventsNamed("downloader_startup").size(), 1u);
}

// With the analytics channel off, by its maker (no host) or by the user (DO_NOT_TRACK), a run
// starts no tracker: nothing is sent, and nothing is stored for a later run to send.
TEST_F(ReportingRuns, AnalyticsSwitchedOffOrRefusedByTheUserSendNothingAndStoreNothing)
{
    PlistDictionary info = simulatorServiceKeys(*simulator);
    info["CFBundleIdentifier"] = "com.example.reporting.nohost";
    info["PID"] = "1001";
    info["AnalyticsServerHost"] = "";
    const Bundle withoutHost = makeProbeBundle(folder / "WithoutHost.app", info, false);
    const struct {
        const char* name;
        const Bundle& probe;
        const char* doNotTrack;
    } cases[] = {{"no host", withoutHost, nullptr}, {"DO_NOT_TRACK=1", bundle, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment("DO_NOT_TRACK",
                                      c.doNotTrack ? std::optional<std::string>(c.doNotTrack) : std::nullopt);
        EXPECT_EQ(runOf(c.probe, {"track-and-kill", "5"}).terminationSignal, SIGKILL);
        EXPECT_EQ(runOf(c.probe, {"start"}).exitStatus, 0);
        EXPECT_FALSE(std::filesystem::exists(telemetryFolder(c.probe) / "AnalyticsEvents.sqlite"));
    }
    EXPECT_TRUE(logged("/sa").empty());

    // Events an earlier run stored while the user let it track wait while they opt out, and go
    // with the next run that sends.
    EXPECT_EQ(run({"track-and-kill", "3"}).terminationSignal, SIGKILL);
    {
        ScopedEnvironment environment("DO_NOT_TRACK", "1");
        EXPECT_EQ(run({"start"}).exitStatus, 0);
    }
    EXPECT_TRUE(logged("/sa").empty());
    EXPECT_EQ(run({"start"}).exitStatus, 0);
    EXPECT_EQ(eventsNamed("probe_event").size(), 3u);
    EXPECT_EQ(eventsNamed("downloader_startup").size(), 1u) << "the opted-out run's own event is not among them";
}

} // namespace
