/*
 * Runs the installer's real workflow inside the test process, against a local simulator instead of
 * the services and with a temporary folder as its root. SetUp replaces the process-wide hooks and
 * fills info; makeController builds a bundle from info and connects controller, telemetry and
 * recorders; install and runUntilEnd then turn the main loop on the test's own thread until the
 * end is told. What the run does arrives through handlers that may be called on other threads, so
 * the recorded lists are guarded by one mutex and handed out as copies. Changes to info count only
 * before makeController, while the simulator's switches can change during a run. TearDown waits
 * for the stages before it puts the hooks back.
 */
#include "tests/Workflow/WorkflowFixture.h"

#include "ProductInstaller/Configuration/PILaunchParams.h"
#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/InstallationTelemetry.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "ProductInstaller/Telemetry/Statposter/XML.h"
#include "Support/Base64.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <cstdlib>
#include <glib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// PI_DEMO_DIR has to be a string literal from the build, since it is joined to the rest at compile
// time.
const fs::path demoApplication = PI_DEMO_DIR "/Demo.app";

// The download library waits a thousandth of its shipped delay before each retry. It reads the
// factor once from its environment, which is set here before any thread of the program runs.
const bool quickDownloadRetries = ::setenv("FARDEL_TEST_RETRY_DELAY_SCALE", "0.001", 1) == 0;

// Every field of an install report, in document order.
std::vector<std::pair<std::string, std::string>> reportFields(const PIStatposter& report)
{
    std::vector<std::pair<std::string, std::string>> fields;
    // A fresh XML serves only as the list of keys, and the values come from the report. Lists
    // taken before and after a run therefore have the same keys in the same order.
    const XML names;
    for (const auto& key : names.allKeys()) {
        fields.emplace_back(key, report.value(key));
    }
    return fields;
}

} // namespace

void WorkflowTest::SetUp()
{
    // The test's own thread is the main thread throughout.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    // Comes before everything below that reads or writes the installer's paths, so that nothing
    // touches the real system folders.
    isolateInstallerRoot(folder.path(), environment);
    // The workflow installs as root does (into the system-wide folder), whoever runs the
    // tests, unless a test says otherwise.
    previousUserID_ = UserAccountTesting::setUserID(0);
    simulator = makeSimulatorWithDemoPackages(folder.path());
    ASSERT_EQ(simulator->start(), "");

    // Asked for only after the start above. The paths below are appended without a separator, so
    // the address has to end in a slash.
    const std::string base = simulator->baseURL();
    info = {
        {"CFBundleIdentifier", installerIdentifier},
        {"CFBundleName", "Demo Installer"},
        {"CFBundleVersion", "3"},
        {"CFBundleShortVersionString", "1.0.0"},
        {"PID", "1001"},
        {"InstallApplicationID", "com.folvane.demo"},
        {"InstallApplicationName", "Demo"},
        {"InstallApplicationVersion", "1.0.0"},
        {"LaunchSceneCode", "home"},
        {"InstallJumpCode", true},
        {"DownloadApplicationPackageURL", base + "packages/Demo.zip"},
        {"ServiceBaseURL", base},
        {"RedirectBaseURL", base},
        {"ProductPageURL", base + "pages/product"},
        {"PrivacyPolicyURL", base + "pages/privacy"},
    };
    defaults = std::make_unique<UserDefaults>(installerIdentifier);

    // Every hook set here returns the one it replaced, which TearDown needs to put it back. The
    // addresses are noted and no browser opens.
    previousOpenURL_ = DesktopTesting::setOpenURLHandler([this](const URL& url) {
        std::lock_guard lock(mutex_);
        opened_.push_back(url.absoluteString());
        return std::string();
    });
    previousShowFile_ = DesktopTesting::setShowFileHandler([this](const fs::path& file) {
        std::lock_guard lock(mutex_);
        shown_.push_back(file);
        return true;
    });
    // With the factor 0 the workflow's pauses take no time; the observer below keeps the durations
    // it is told, so tests can still check them.
    PauseTesting::setScale(0);
    // Checks the environment variable set during static initialization; without it the retries
    // would wait their full delays and tests could run into their time limits.
    ASSERT_TRUE(quickDownloadRetries);
    previousPause_ = PauseTesting::setObserver([this](std::chrono::milliseconds duration) {
        std::lock_guard lock(mutex_);
        pauses_.push_back(duration);
    });
}

// The controller goes first, while the simulator and the hooks its stages may still use are in
// place; then the process-wide settings are restored for the next test.
void WorkflowTest::TearDown()
{
    // Tests that never made a controller have no stages to wait for.
    if (controller) {
        runUntil([&] { return !controller->isWorking(); }, "the workflow's stages to finish");
        // Read after the last stage has finished, so that none is missed, and before the reset,
        // which takes the installation with it.
        EXPECT_EQ(controller->installation().stagesOffTheWorker(), 0) << "a stage ran off the installation's worker";
        controller.reset();
    }
    PauseTesting::setObserver(previousPause_);
    PauseTesting::setScale(1);
    DesktopTesting::setShowFileHandler(previousShowFile_);
    DesktopTesting::setOpenURLHandler(previousOpenURL_);
    UserAccountTesting::setUserID(previousUserID_);
    simulator->stop();
    // Pairs with the acquire in SetUp and has to happen on the same thread.
    g_main_context_release(nullptr);
}

// Builds everything one installation needs, from the channels up to the controller. A second call
// starts over with a new bundle, report and telemetry, but the recorded events and addresses stay.
void WorkflowTest::makeController()
{
    // Takes info as it is at this moment; later changes to it reach only the next controller.
    Bundle bundle = makeTestBundle(folder / "Installer.app", info);
    // The installation's reports go to channels of this test's own, through the telemetry the
    // installer uses.
    controller.reset();
    const std::string client = ClientIdentifier::shared().value();
    report_ = std::make_unique<PIStatposter>(bundle, client);
    // Taken before the controller exists, so that every field the run changes shows as a
    // difference in the transcript.
    reportBefore_ = reportFields(*report_);
    reporter_ = std::make_unique<PIGoogleReporter>(ClientIdentifier::shared(), bundle);
    reporter_->setHitSender([this](const PIGoogleHit& hit) {
        // A missing parameter becomes "-": a hit with ec "a" and ea "b" but no el is kept as "a /
        // b / -".
        auto part = [&](const char* key) {
            auto found = hit.parameters.find(key);
            return found == hit.parameters.end() ? std::string("-") : found->second;
        };
        // The transcript locks for itself, so this stays outside the fixture's mutex.
        transcript_.hit(hit.parameters);
        std::lock_guard lock(mutex_);
        gaEvents_.push_back(part("ec") + " / " + part("ea") + " / " + part("el"));
    });
    // The channels are given the report and the reporter themselves, so both are made first and
    // must outlive the telemetry.
    telemetry_ = std::make_unique<InstallationTelemetry>(
        InstallationTelemetry::Channels{*report_, *reporter_,
                                        [this](const PIAnalyticsEvent& event) {
                                            transcript_.event(event.name, event.properties);
                                        },
                                        bundle, [] { return machineHardware(); },
                                        [] { return operatingSystemVersion().dottedText(); }});
    // Notes each event together with the thread that told it, under one lock, so that entry i of
    // tellingThreads() belongs to entry i of events().
    auto record = [this](const InstallationEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        tellingThreads_.push_back({std::this_thread::get_id(), MainQueue::isMainThread()});
    };
    controller = std::make_unique<PIWindowController>(
        frontEnd.frontEnd(), bundle, *defaults, [] { return ClientIdentifier::shared().value(); },
        std::vector<InstallationObserver>{telemetry_->installationObserver(), record});
    controller->setTerminateRequestHandler([this] { ++terminateRequests; });
    controller->setEndHandler([this](PIInstallerEnd end) { ends.push_back(end); });
}

// Uses a controller the test has already made and prepared, and makes one only if there is none.
// Returns after the installation has ended.
void WorkflowTest::install()
{
    if (!controller) {
        makeController();
    }
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    runUntilEnd();
}

void WorkflowTest::runUntilEnd()
{
    // Waits for one more end than there was at the call: after an earlier installation the count
    // is 1, and only 2 will do. An end told before this call is not counted, and the wait would
    // run into its time limit. The loop at the bottom never blocks and stops at the first turn
    // with nothing to do, or after 100.
    const size_t before = ends.size();
    runUntil([&] { return ends.size() > before && !controller->isWorking(); }, "the end of the installation");
    // What the end queued behind it (the terminate request).
    for (int turn = 0; turn < 100 && g_main_context_iteration(nullptr, FALSE); ++turn) {
    }
}

// Turns the main loop while waiting, as the workflow's work for the main thread would otherwise
// never run. After 60 seconds it records a failure but returns normally, so the caller goes on
// with the condition unmet.
void WorkflowTest::runUntil(const std::function<bool()>& condition, const std::string& what)
{
    if (!runMainLoopUntil(condition, 60s)) {
        ADD_FAILURE() << "timed out waiting for " << what << "; dialogs shown: " << frontEnd.dialogs.size();
    }
}

void WorkflowTest::setSwitches(const nlohmann::json& changes)
{
    // Starts from the present switches, so those not named in the changes keep their values:
    // setting package_rate_limit to 0 leaves an earlier runtime_package alone.
    auto switches = simulator->switches();
    ASSERT_EQ(switches.apply(changes), "") << changes.dump();
    simulator->setSwitches(switches);
}

void WorkflowTest::servePackage(const std::string& name, const fs::path& source)
{
    // The copy takes the name it is served under, whatever the source is called, and replaces a
    // package already there.
    fs::copy_file(source, folder / "packages" / name, fs::copy_options::overwrite_existing);
}

std::optional<std::vector<std::string>> WorkflowTest::launchArguments()
{
    const fs::path file = folder / "argv.json";
    // The product is started as a process of its own and leaves its arguments in this file, so the
    // file may appear some time after the installation's end. No file within 20 seconds gives an
    // empty optional.
    if (!waitUntil([&] { return fs::exists(file); }, 20s)) {
        return std::nullopt;
    }
    return nlohmann::json::parse(readFile(file)).get<std::vector<std::string>>();
}

std::string WorkflowTest::expectedLaunchParameter()
{
    // The scene "home" has to match LaunchSceneCode in SetUp's info.
    return "rxapplaunch://" + base64Encode(PILaunchParams::clientActionsJson("home"));
}

void WorkflowTest::placeDemoCopy(const fs::path& bundle, const std::optional<std::string>& version)
{
    copyTree(demoApplication, bundle);
    // Without a version the copy keeps the demo's own; with one, only the short version in the
    // copied property list changes and the original demo is untouched.
    if (version) {
        auto plist = readPropertyListDictionary(bundle / "Contents/Info.plist");
        ASSERT_TRUE(plist);
        (*plist)["CFBundleShortVersionString"] = *version;
        ASSERT_EQ(writePropertyListAtomically(bundle / "Contents/Info.plist", PlistValue(*plist)), "");
    }
}

// Returns a copy made under the lock, so the caller can go through it while other threads go on
// recording; the getters below do the same.
std::vector<std::string> WorkflowTest::openedAddresses() const
{
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<fs::path> WorkflowTest::shownFiles() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::chrono::milliseconds> WorkflowTest::pauses() const
{
    std::lock_guard lock(mutex_);
    return pauses_;
}

std::vector<std::string> WorkflowTest::gaEvents() const
{
    std::lock_guard lock(mutex_);
    return gaEvents_;
}

bool WorkflowTest::sawGaEvent(const std::string& event) const
{
    // Compares whole entries in the "ec / ea / el" form, so part of an event's text does not
    // match.
    auto events = gaEvents();
    return std::find(events.begin(), events.end(), event) != events.end();
}

std::vector<nlohmann::json> WorkflowTest::requestsTo(const std::string& path, const std::string& method) const
{
    std::vector<nlohmann::json> found;
    for (const auto& entry : simulator->requests()) {
        // An empty method accepts every method; the path has to match exactly.
        if (entry["path"] == path && (method.empty() || entry["method"] == method)) {
            found.push_back(entry);
        }
    }
    return found;
}

// Can be called more than once, as log and report are handed over afresh each time. It needs the
// controller's report and the simulator's address, so it belongs before TearDown.
std::string WorkflowTest::transcriptText()
{
    transcript_.log(log.lines());
    transcript_.report(reportBefore_, reportFields(report()));
    return transcript_.text({simulator->baseURL(), folder.path(), ClientIdentifier::shared().value()});
}

PIStatposter& WorkflowTest::report()
{
    if (!report_) {
        // Records the failure but still makes a blank report, so that the returned reference is
        // valid and the test can go on to its end; makeController replaces it.
        ADD_FAILURE() << "no report before the controller is made";
        report_ = std::make_unique<PIStatposter>(Bundle(), "");
    }
    return *report_;
}

std::vector<InstallationEvent> WorkflowTest::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

// Needs a controller already made. The delegate shares its report and telemetry, so menu commands
// and installation end up in the same transcript.
std::unique_ptr<AppDelegate> WorkflowTest::newDelegate()
{
    return std::make_unique<AppDelegate>(*controller, frontEnd.frontEnd(), controller->configuration(),
                                         ClientIdentifier::shared().value(), report(),
                                         telemetry_->applicationObserver());
}

std::vector<WorkflowTest::TellingThread> WorkflowTest::tellingThreads() const
{
    std::lock_guard lock(mutex_);
    return tellingThreads_;
}
