#pragma once

#include "ProductInstaller/App/AppDelegate.h"
#include "ProductInstaller/FrontEnd/PIWindowController.h"
#include "ProductInstaller/Platform/DesktopTesting.h"
#include "ProductInstaller/Platform/Pause.h"
#include "ProductInstaller/Platform/UserAccount.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Telemetry/InstallationTelemetry.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "Support/PropertyList.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/RecordingFrontEnd.h"
#include "tests/Workflow/Transcript.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The install workflow in this process, against the services simulator on 127.0.0.1, with
// everything under a fresh root: the applications folders, home, the temporary folder. The
// demo product records its arguments (DEMO_ARGV_FILE); opened addresses, shown files and waits
// are recorded instead of reaching the desktop. The installation's typed events are recorded,
// and its telemetry reports into channels of the test's own: an install report, a Google
// Analytics reporter whose hits are recorded, analytics events recorded.
class WorkflowTest : public ::testing::Test {
protected:
    static constexpr char installerIdentifier[] = "com.folvane.demo.installer.test";

    void SetUp() override;
    void TearDown() override;

    // The installer's configuration; tests change it before `makeController`.
    PlistDictionary info;
    // Makes the configuration bundle, the controller (with this front end) and the channels the
    // installation's telemetry reports into.
    void makeController();
    // Runs the workflow as the terminal front end does (starting at once) until it ends.
    void install();
    // Runs the main loop until the workflow has come to an end and no stage works on any more.
    void runUntilEnd();
    // Runs until the condition holds (fails the test when it does not).
    void runUntil(const std::function<bool()>& condition, const std::string& what);

    void setSwitches(const nlohmann::json& changes);
    // A package file served by the simulator (copied from the demo's or written).
    void servePackage(const std::string& name, const std::filesystem::path& source);

    // The argument list the demo product was started with (waits for it).
    std::optional<std::vector<std::string>> launchArguments();
    // "rxapplaunch://" and the base64 of the client actions for the configured scene.
    static std::string expectedLaunchParameter();
    // A copy of the signed demo product with another version (or as given), at the path.
    static void placeDemoCopy(const std::filesystem::path& bundle, const std::optional<std::string>& version);

    std::vector<std::string> openedAddresses() const;
    std::vector<std::filesystem::path> shownFiles() const;
    std::vector<std::chrono::milliseconds> pauses() const;
    // The Google Analytics events as "category / action / label" ("-" for an absent part).
    std::vector<std::string> gaEvents() const;
    bool sawGaEvent(const std::string& event) const;
    // The requests the simulator received for a path (of one method, when one is given).
    std::vector<nlohmann::json> requestsTo(const std::string& path, const std::string& method = "") const;
    // What the run has reported so far on every channel (Transcript.h).
    std::string transcriptText();
    // The install report the installation's telemetry writes (made with the controller).
    PIStatposter& report();
    // An application delegate of the controller, reporting through the same telemetry.
    std::unique_ptr<AppDelegate> newDelegate();
    // What the installation has told so far, in order, and on which thread each was told.
    std::vector<InstallationEvent> events() const;
    struct TellingThread {
        std::thread::id id;
        bool isMainThread;
    };
    std::vector<TellingThread> tellingThreads() const;
    template <typename Event> std::vector<Event> eventsOf() const
    {
        std::vector<Event> found;
        for (const auto& event : events()) {
            if (const auto* wanted = std::get_if<Event>(&event)) {
                found.push_back(*wanted);
            }
        }
        return found;
    }

    std::filesystem::path systemApplications() const { return folder / "opt"; }
    std::filesystem::path userApplications() const { return folder / "home" / "Applications"; }
    std::filesystem::path supportFolder() const { return folder / "home" / ".local" / "share"; }

    TemporaryDirectory folder;
    ScopedEnvironment environment;
    std::unique_ptr<ServicesSimulator> simulator;
    std::unique_ptr<UserDefaults> defaults;
    RecordingFrontEnd frontEnd;
    std::unique_ptr<PIWindowController> controller;
    int terminateRequests = 0;
    std::vector<PIInstallerEnd> ends;
    LogCapture log;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::filesystem::path> shown_;
    std::vector<std::chrono::milliseconds> pauses_;
    std::vector<std::string> gaEvents_;
    Transcript transcript_;
    std::vector<InstallationEvent> events_;
    std::vector<TellingThread> tellingThreads_;
    std::unique_ptr<PIStatposter> report_;
    std::unique_ptr<PIGoogleReporter> reporter_;
    std::unique_ptr<InstallationTelemetry> telemetry_;
    std::vector<std::pair<std::string, std::string>> reportBefore_;
    DesktopTesting::OpenURLHandler previousOpenURL_;
    DesktopTesting::ShowFileHandler previousShowFile_;
    PauseTesting::Observer previousPause_;
    std::optional<uid_t> previousUserID_;
};
