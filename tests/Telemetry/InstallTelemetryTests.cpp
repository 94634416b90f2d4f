// What a whole run of the installer reports, seen from the services simulator: the installer
// bundle copied into a folder of its own, run with the terminal front end as a user would.

#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsEventStore.h"
#include "ProductInstaller/Telemetry/CrashReporter/PICrashReporter.h"
#include "Support/PropertyList.h"
#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"
#include "tests/demo/SimulatorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string bundleIdentifier = "com.folvane.demo.installer.telemetry";

// The simulator serves the demo packages here (the fixture's own start is not used).
class InstallTelemetry : public SimulatorTest {
protected:
    void SetUp() override
    {
        isolateInstallerRoot(folder.path(), environment);
        useTheBundlesOwnTools(environment);
        fs::create_directories(folder / "no-data-dirs");
        environment.set("XDG_DATA_DIRS", (folder / "no-data-dirs").string()); // no browser to open pages in
        environment.set("PI_TEST_DELAY_SCALE", "0");
        environment.unset("PI_LOG_TO_STDERR");
        simulator = makeSimulatorWithDemoPackages(folder.path());
        ASSERT_EQ(simulator->start(), "");

        copyTree(PI_BUILD_DIR "/ProductInstaller.app", bundle);
        trustTheDemoKey(bundle);
        auto info = readPropertyListDictionary(bundle / "Contents/Info.plist");
        ASSERT_TRUE(info);
        for (const auto& [key, value] : simulatorServiceKeys(*simulator)) {
            (*info)[key] = value;
        }
        (*info)["RedirectBaseURL"] = simulator->baseURL();
        (*info)["DownloadApplicationPackageURL"] = simulator->baseURL() + "packages/Demo.zip";
        (*info)["CFBundleIdentifier"] = bundleIdentifier;
        (*info)["CFBundleName"] = "Demo Installer";
        (*info)["CFBundleDisplayName"] = "Demo Installer";
        (*info)["PID"] = "1001";
        (*info)["GATrackerID"] = "UA-0000-1";
        (*info)["InstallApplicationID"] = "com.folvane.demo";
        (*info)["InstallApplicationName"] = "Demo";
        (*info)["AllowedDownloadImmediatelyWhenApplicationLaunch"] = false;
        ASSERT_EQ(writePropertyListAtomically(bundle / "Contents/Info.plist", PlistValue(*info)), "");
    }

    // Runs the installer (or the build that takes its place) to its end; its exit status, -1
    // when a signal ended it.
    int run(const std::vector<std::string>& arguments)
    {
        RunningProcess installer(bundle / "Contents/MacOS/ProductInstaller", arguments, folder / "output.txt");
        return installer.waitForExit(120s).value_or(-100);
    }

    fs::path supportFolder() const { return folder / "home/.local/share" / bundleIdentifier; }

    // The reports the simulator stored, once `count` have arrived (the upload tool posts them
    // after the installer has gone).
    std::vector<ReportDocument> reports(size_t count) const
    {
        EXPECT_TRUE(waitUntil([&] { return storedReports(*simulator).size() >= count; }, 30s));
        std::vector<ReportDocument> documents;
        for (const auto& text : storedReports(*simulator)) {
            documents.push_back(readReport(text));
        }
        return documents;
    }

    // The Google Analytics hits that arrived, decoded.
    std::vector<std::map<std::string, std::string>> hits() const
    {
        std::vector<std::map<std::string, std::string>> found;
        for (const auto& entry : logged("/collect")) {
            found.push_back(queryFields(entry["query"].get<std::string>()));
        }
        return found;
    }

    std::vector<std::string> hitCategories() const
    {
        std::vector<std::string> categories;
        for (const auto& hit : hits()) {
            categories.push_back(hit.contains("ec") ? hit.at("ec") : "");
        }
        return categories;
    }

    // Each event as its name and, when it has one, its state or pop_name ("downloader_install/copy").
    std::vector<std::string> eventSteps() const
    {
        std::vector<std::string> steps;
        for (const auto& event : analyticsEvents(*simulator)) {
            std::string step = event["event"];
            const auto& properties = event["properties"];
            if (properties.contains("state")) {
                step += "/" + properties["state"].get<std::string>();
            } else if (properties.contains("pop_name")) {
                step += "/" + properties["pop_name"].get<std::string>();
            }
            steps.push_back(step);
        }
        return steps;
    }

    long countOf(const std::vector<std::string>& list, const std::string& item) const
    {
        return std::count(list.begin(), list.end(), item);
    }

    ScopedEnvironment environment;
    const fs::path bundle = folder / "Downloads" / "ProductInstaller.app";
};

// Whether the items stand in the list in this order (others may stand between them).
bool inOrder(const std::vector<std::string>& list, const std::vector<std::string>& items)
{
    auto at = list.begin();
    for (const auto& item : items) {
        at = std::find(at, list.end(), item);
        if (at == list.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

TEST_F(InstallTelemetry, AnInstallationIsReportedOnEveryChannel)
{
    ASSERT_EQ(run({"--headless"}), 0) << readFile(folder / "output.txt");

    // The install report, posted by the upload tool.
    auto sent = reports(1);
    ASSERT_EQ(sent.size(), 1u);
    const ReportDocument& report = sent[0];
    ASSERT_TRUE(report.valid);
    EXPECT_EQ(report.fields.size(), 76u);
    const std::string client = report.attributes.at("client_sign");
    EXPECT_EQ(report["downstate"], "1000");
    EXPECT_EQ(report["installstate"], "2000");
    EXPECT_EQ(report["prodstartcode"], "100");
    EXPECT_EQ(report["prodcutver"], "1.2.0");
    EXPECT_EQ(report["startupproduct"], "1001");
    EXPECT_EQ(report["cdnurllist"], simulator->baseURL() + "packages/Demo.zip");
    EXPECT_EQ(report["packagesize"], std::to_string(fs::file_size(folder / "packages/Demo.zip")));
    EXPECT_EQ(report["retrytips"], "0");
    EXPECT_EQ(report["crash"], "0");
    EXPECT_EQ(report["closetype"], "");
    EXPECT_EQ(report["waeend"], "0");
    for (const char* time :
         {"waestart", "downstart", "downend", "installstart", "installend", "prodstarttime", "waeclose"}) {
        EXPECT_NE(report[time], "0") << time;
    }
    EXPECT_LE(std::stol(report["downstart"]), std::stol(report["downend"]));
    EXPECT_LE(std::stol(report["installend"]), std::stol(report["waeclose"]));

    // The start-up side request.
    EXPECT_EQ(logged("/project/314/interface/api/50381").size(), 1u);

    // The Google Analytics hits (each goes on its own, so they arrive in any order), every one
    // carrying the reporter's parameters.
    const auto categories = hitCategories();
    for (const char* category :
         {"Installer_Number", "Download_Number", "Download_Mode", "Download_Success", "Download_TimeInterval",
          "Unarchive_TimeInterval", "Install_Success", "Install_TimeInterval", "Launch_Success"}) {
        EXPECT_EQ(countOf(categories, category), 1) << category << " in " << nlohmann::json(categories).dump();
    }
    for (const auto& hit : hits()) {
        EXPECT_EQ(hit.at("tid"), "UA-0000-1");
        EXPECT_EQ(hit.at("cid"), client);
        EXPECT_EQ(hit.at("cd1"), "1001");
        EXPECT_EQ(hit.at("cd2"), "Demo");
        EXPECT_EQ(hit.at("an"), "Demo Installer");
        EXPECT_EQ(hit.at("t"), "event");
    }

    // The analytics events, every one with the common properties.
    const auto steps = eventSteps();
    EXPECT_TRUE(inOrder(steps, {"downloader_startup", "downloader_pop/downloading", "downloader_download/begin",
                                "downloader_download/finish", "downloader_pop/installing", "downloader_install/begin",
                                "downloader_install/unzip", "downloader_install/copy", "downloader_install/finish",
                                "start_product/finish"}))
        << nlohmann::json(steps).dump();
    for (const auto& event : analyticsEvents(*simulator)) {
        EXPECT_EQ(event["distinct_id"], client);
        const auto& properties = event["properties"];
        EXPECT_EQ(properties["pid"], 1001);
        EXPECT_EQ(properties["pname"], "Demo");
        EXPECT_EQ(properties["exe_name"], "Demo Installer");
        EXPECT_EQ(properties["pkg_type"], machineHardwareType() == 1 ? "arm" : "intel");
        EXPECT_FALSE(properties["ip"].get<std::string>().empty());
    }
    for (const auto& batch : logged("/sa")) {
        EXPECT_EQ(batch["server"], "tls");
        EXPECT_EQ(batch["query"], "project=UA_Vaz_Web");
    }
    EXPECT_EQ(AnalyticsEventStore(supportFolder() / "AnalyticsEvents.sqlite").count(), 0) << "all sent at exit";
}

// A user who opted out of tracking: no analytics event and no Google Analytics hit leaves, and
// none is kept for a later run; the maker's record of the installation still goes.
TEST_F(InstallTelemetry, WithDoNotTrackNoEventsAndNoHitsAreSentButTheReportsAre)
{
    environment.set("DO_NOT_TRACK", "1");
    ASSERT_EQ(run({"--headless"}), 0) << readFile(folder / "output.txt");
    auto sent = reports(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["installstate"], "2000");
    EXPECT_EQ(logged("/project/314/interface/api/50381").size(), 1u) << "the side report";
    // Both are sent before the installer exits, were they sent.
    EXPECT_TRUE(logged("/collect").empty());
    EXPECT_TRUE(logged("/sa").empty());
    EXPECT_FALSE(fs::exists(supportFolder() / "AnalyticsEvents.sqlite"));
    EXPECT_NE(readFile(folder / "home/.local/state" / bundleIdentifier / "installer.log")
                  .find("DO_NOT_TRACK is set: no analytics events and no Google Analytics hits are sent"),
              std::string::npos);
}

TEST_F(InstallTelemetry, AKeptInstalledCopySendsNoReport)
{
    copyTree(PI_DEMO_DIR "/Demo.app", folder / "opt/Demo.app");
    EXPECT_NE(run({"--headless"}), 0);
    // The next run installs over it; its report is the only one that arrives.
    ASSERT_EQ(run({"--headless", "--reinstall"}), 0) << readFile(folder / "output.txt");
    auto sent = reports(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["installstate"], "2000");
    EXPECT_EQ(countOf(eventSteps(), "downloader_pop/downloader_cover"), 2) << "both runs were there";
}

TEST_F(InstallTelemetry, ACrashAtAChosenStepIsReportedByTheNextStart)
{
    const fs::path installer = bundle / "Contents/MacOS/ProductInstaller";
    fs::rename(installer, folder / "ProductInstaller");
    fs::copy_file(PI_CRASHING_INSTALLER, installer);
    {
        ScopedEnvironment crash("PI_TEST_CRASH_AT", "Download_Success");
        EXPECT_EQ(run({"--headless"}), -1) << "ended by its signal";
    }
    const auto markers = PICrashReporter::markers(supportFolder());
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_NE(readFile(markers[0]).find("signal: 11\n"), std::string::npos);
    EXPECT_TRUE(storedReports(*simulator).empty());

    fs::remove(installer);
    fs::rename(folder / "ProductInstaller", installer);
    ASSERT_EQ(run({"--headless"}), 0) << readFile(folder / "output.txt");
    EXPECT_TRUE(PICrashReporter::markers(supportFolder()).empty()) << "reported once, then removed";

    const auto steps = eventSteps();
    EXPECT_EQ(countOf(steps, "downloader_crash"), 1);
    // The crashed run's events, stored before the crash, went with the next run.
    EXPECT_EQ(countOf(steps, "downloader_startup"), 2);
    EXPECT_EQ(countOf(steps, "downloader_download/finish"), 2);
    EXPECT_EQ(countOf(hitCategories(), "Crash"), 1);
    for (const auto& hit : hits()) {
        if (hit.at("ec") == "Crash") {
            EXPECT_EQ(hit.at("ea"), "PICrashReporter");
            EXPECT_EQ(hit.at("el"), "");
        }
    }
    // The crash commits the report at once, and the exit once more; both say so.
    auto sent = reports(2);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& report : sent) {
        EXPECT_EQ(report["crash"], "1");
    }
}

TEST_F(InstallTelemetry, EventsOfARunKilledMidDownloadAreSentByTheNextRun)
{
    auto switches = simulator->switches();
    switches.packageRateLimit = 20000; // a download of many seconds
    simulator->setSwitches(switches);
    const fs::path store = supportFolder() / "AnalyticsEvents.sqlite";
    {
        RunningProcess installer(bundle / "Contents/MacOS/ProductInstaller", {"--headless"}, folder / "output.txt");
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!fs::exists(store)) {
                    return false;
                }
                const auto events = AnalyticsEventStore(store).oldest(100);
                for (const auto& event : events.value_or(std::vector<AnalyticsEventStore::Event>{})) {
                    if (event.text.find(R"("state":"begin")") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            60s));
        installer.signal(SIGKILL);
        EXPECT_EQ(installer.waitForExit(30s), -1);
    }
    EXPECT_TRUE(analyticsEvents(*simulator).empty()) << "nothing sent yet";

    simulator->setSwitches(SimulatorSwitches{});
    ASSERT_EQ(run({"--headless"}), 0) << readFile(folder / "output.txt");
    const auto steps = eventSteps();
    EXPECT_TRUE(inOrder(steps, {"downloader_startup", "downloader_download/begin", "downloader_startup",
                                "downloader_download/begin", "downloader_download/finish"}))
        << nlohmann::json(steps).dump();
    EXPECT_EQ(countOf(steps, "downloader_download/begin"), 2) << "each event sent once";
    EXPECT_TRUE(PICrashReporter::markers(supportFolder()).empty()) << "a kill is no crash";
}

TEST_F(InstallTelemetry, AStoreThatCannotBeOpenedLosesNothingElse)
{
    // A folder where the event store's file would be.
    fs::create_directories(supportFolder() / "AnalyticsEvents.sqlite");
    ASSERT_EQ(run({"--headless"}), 0) << readFile(folder / "output.txt");
    auto sent = reports(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["installstate"], "2000");
    EXPECT_EQ(countOf(hitCategories(), "Install_Success"), 1);
    EXPECT_TRUE(inOrder(eventSteps(), {"downloader_startup", "downloader_install/finish", "start_product/finish"}))
        << "this run's events, kept in memory, were sent at its exit";
}

} // namespace
