// The application delegate's quit handling, the single-instance rule and the menu commands.

#include "ProductInstaller/App/AppDelegate.h"
#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/Installation/InstalledProduct.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/WorkflowFixture.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace fs = std::filesystem;

namespace {

using Q = RecordingFrontEnd::Question;

class AppDelegateTest : public WorkflowTest {
protected:
    void makeDelegate()
    {
        makeController();
        delegate = newDelegate();
        // The exit hand-over of these runs sends nothing: the report's own tests cover it.
        report().setEnabled(false);
    }
    void TearDown() override
    {
        WorkflowTest::TearDown();
        delegate.reset();
    }

    std::unique_ptr<AppDelegate> delegate;
};

// Two quit requests in one installation: the first is answered Continue and must not be
// remembered, so that the second asks again; the second is answered Quit and carries through to
// the end.
TEST_F(AppDelegateTest, QuittingWhileInstallingAsksFirst)
{
    // The limit keeps the package coming for long enough that the download is still under way at
    // both quit requests.
    setSwitches({{"package_rate_limit", 100000}});
    makeDelegate();
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    runUntil([&] { return controller->isDownloading(); }, "the download");
    const std::string closedAt = report().value("waeclose");

    delegate->clickQuitMenuItem();
    EXPECT_EQ(frontEnd.questions(), std::vector<Q>{Q::Quit});
    EXPECT_EQ(frontEnd.dialogs[0].title, "Installation still in progress");
    EXPECT_EQ(frontEnd.dialogs[0].buttons, (std::vector<std::string>{"Continue", "Quit"}));
    EXPECT_EQ(frontEnd.stopped, 0);

    frontEnd.click(QuitAnswer::Continue);
    EXPECT_FALSE(delegate->shouldTerminateNow());
    EXPECT_TRUE(controller->isInstalling()) << "the installation goes on";
    EXPECT_TRUE(sawGaEvent("Quit / Quit_Continue / -"));

    delegate->clickQuitMenuItem();
    EXPECT_EQ(frontEnd.questions(), (std::vector<Q>{Q::Quit, Q::Quit})) << "the next request asks again";
    frontEnd.click(QuitAnswer::Quit);
    // The answer Quit settles the reply at once, but the application is stopped only from the main
    // loop, so `stopped` is still 0 here and becomes 1 in the runUntil below.
    EXPECT_TRUE(delegate->shouldTerminateNow());
    EXPECT_EQ(frontEnd.stopped, 0) << "the terminate request waits for the dialog to close";
    runUntil([&] { return frontEnd.stopped == 1; }, "the application to end");
    EXPECT_EQ(delegate->end(), PIInstallerEnd::Quit);
    EXPECT_TRUE(sawGaEvent("Quit / Quit_Quit / -"));
    EXPECT_NE(report().value("waeclose"), closedAt) << "the exit hand-over ran";
    // The quit ended the installation: the download was cancelled and nothing came after it.
    EXPECT_FALSE(controller->isWorking());
    // With the limit lifted, a download that had outlived the quit could finish within the half
    // second below and record DownloadEnded. Under the old limit the empty event list would prove
    // nothing.
    setSwitches({{"package_rate_limit", 0}});
    runMainLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(eventsOf<InstallationEvents::DownloadEnded>().empty()) << "the download went on after the quit";
    EXPECT_FALSE(fs::exists(systemApplications() / "Demo.app"));

    delegate->terminate();
    EXPECT_EQ(frontEnd.stopped, 1) << "later requests change nothing";
}

// Quitting after the download, while the package is unpacked or the application copied: the
// quit prompt comes as during the download; after Quit the stage under way finishes, nothing
// new starts and the product is not started. The installation is held at the stage's start
// until the quit has ended it.
class QuitDuringAStage : public AppDelegateTest, public ::testing::WithParamInterface<InstallationStage> {};

// The callback blocks the installation at the start of the chosen stage while the main loop goes
// on here, so the quit is asked for and answered at a known point instead of by lucky timing. The
// answer Quit makes isEnding true, which lets the stage go on to its end.
TEST_P(QuitDuringAStage, AsksAndThenStartsNothingNew)
{
    const InstallationStage held = GetParam();
    std::atomic<bool> reached{false};
    whenTold = [&](const InstallationEvent& event) {
        const auto* began = std::get_if<InstallationEvents::StageBegan>(&event);
        if (began != nullptr && began->stage == held) {
            reached = true;
            // Sixty seconds bound the hold, so that a quit that never ends the installation gives
            // a failed test and not a hang.
            waitUntil([&] { return controller->installation().isEnding(); }, std::chrono::seconds(60));
        }
    };
    makeDelegate();
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    runUntil([&] { return reached.load(); }, "the stage");
    // Both are needed for the case to differ from the quit during the download: the prompt must
    // depend on installing, not on downloading.
    ASSERT_FALSE(controller->isDownloading());
    ASSERT_TRUE(controller->isInstalling());

    delegate->clickQuitMenuItem();
    ASSERT_EQ(frontEnd.questions(), std::vector<Q>{Q::Quit}) << "not downloading, yet installing: it asks";
    EXPECT_EQ(frontEnd.dialogs[0].title, "Installation still in progress");
    frontEnd.click(QuitAnswer::Quit);
    runUntil([&] { return frontEnd.stopped == 1; }, "the application to end");
    EXPECT_EQ(delegate->end(), PIInstallerEnd::Quit);
    EXPECT_EQ(exitStatusFor(delegate->end()), 9) << "the terminal front end's status";
    EXPECT_FALSE(controller->isWorking());

    std::vector<InstallationStage> stages;
    for (const auto& began : eventsOf<InstallationEvents::StageBegan>()) {
        stages.push_back(began.stage);
    }
    EXPECT_EQ(stages.back(), held) << "nothing began after the quit";
    EXPECT_TRUE(eventsOf<InstallationEvents::Launched>().empty());
    EXPECT_FALSE(fs::exists(folder / "argv.json")) << "the product was started";
    const fs::path placed = systemApplications() / "Demo.app";
    if (held == InstallationStage::Place) {
        // The copy under way was finished: a whole bundle under its name, nothing hidden beside it.
        EXPECT_TRUE(isCompleteApplication(placed));
        EXPECT_EQ(eventsOf<InstallationEvents::Installed>().size(), 1u);
    } else {
        EXPECT_FALSE(fs::exists(placed)) << "nothing copied after the quit";
    }
    // The folder is listed whole because the iterator also gives names that start with a dot: a
    // leftover such as ".Demo.app.partial-Ab12Cd" beside the application would show. Expected is
    // exactly {"Demo.app"} for Place and nothing for Unpack.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(systemApplications())) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries,
              held == InstallationStage::Place ? std::vector<std::string>{"Demo.app"} : std::vector<std::string>{});
    EXPECT_EQ(unpackedFoldersLeft(folder / "tmp", "Demo"), std::vector<std::string>{});
}

// Gives names such as Stages/QuitDuringAStage.AsksAndThenStartsNothingNew/Unpacking. Whatever is
// not Unpack is called Copying, so a third stage in Values needs a name of its own here:
// GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Stages, QuitDuringAStage,
                         ::testing::Values(InstallationStage::Unpack, InstallationStage::Place),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param == InstallationStage::Unpack ? "Unpacking" : "Copying");
                         });

TEST_F(AppDelegateTest, QuittingWithADialogUpQuitsAtOnceEvenWhileInstalling)
{
    // Without a package address in `info`, and with the switch set, the run stops at the
    // InstallationFailed dialog instead of starting a download.
    info.erase("DownloadApplicationPackageURL");
    setSwitches({{"runtime_without_package", true}});
    makeDelegate();
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    runUntil([&] { return frontEnd.pending != nullptr; }, "the error dialog");
    // An unanswered error dialog still counts as installing, so only the dialog being up explains
    // the missing quit prompt.
    ASSERT_TRUE(controller->isInstalling());

    delegate->clickQuitMenuItem();
    // The open dialog is ended without an answer, and the stop follows inside the click itself: no
    // main loop runs in between, unlike after the answer Quit.
    EXPECT_EQ(frontEnd.sheetsEnded, 1);
    EXPECT_EQ(frontEnd.stopped, 1);
    EXPECT_EQ(frontEnd.questions(), std::vector<Q>{Q::InstallationFailed}) << "no quit prompt";
    EXPECT_TRUE(delegate->shouldTerminateNow());
}

TEST_F(AppDelegateTest, QuittingWhenNothingIsInstallingQuitsAtOnce)
{
    makeDelegate();
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::Now);
    delegate->clickQuitMenuItem();
    EXPECT_EQ(frontEnd.stopped, 1);
    EXPECT_TRUE(frontEnd.dialogs.empty());
    EXPECT_EQ(delegate->end(), PIInstallerEnd::Quit);
}

class SingleInstance : public AppDelegateTest {
protected:
    // Another installer bundle whose executable runs: a copy of sleep.
    std::unique_ptr<RunningProcess> runOther(const fs::path& bundle, const PlistDictionary& changes)
    {
        // Starts from this test's own `info`, so with no changes the other bundle counts as the
        // same installer; `changes` then overrides single keys to make it a different one.
        PlistDictionary plist = info;
        plist["CFBundleExecutable"] = "Installer";
        for (const auto& [key, value] : changes) {
            plist[key] = value;
        }
        makeTestBundle(bundle, plist);
        fs::create_directories(bundle / "Contents/MacOS");
        // A real copy and not a link, so that the running process's executable lies inside the
        // bundle; through a link it would be /bin/sleep.
        fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/Installer");
        return std::make_unique<RunningProcess>(bundle / "Contents/MacOS/Installer", std::vector<std::string>{"60"});
    }
};

TEST_F(SingleInstance, ACopyOfTheSameInstallerElsewhereMakesThisOneGiveWay)
{
    const fs::path other = folder / "Downloads" / "Demo Installer.app";
    auto running = runOther(other, {});
    makeDelegate();
    const std::string closedAt = report().value("waeclose");
    delegate->checkApplicationInstanceRunning();

    ASSERT_EQ(frontEnd.questions(), std::vector<Q>{Q::RunningInstaller});
    EXPECT_EQ(frontEnd.dialogs[0].title, "Your installer is running now. Please click to start it.");
    EXPECT_EQ(frontEnd.dialogs[0].message, " ");
    EXPECT_EQ(frontEnd.dialogs[0].buttons, std::vector<std::string>{"OK"});
    frontEnd.click(RunningInstallerAnswer::OK);
    EXPECT_EQ(openedAddresses(), std::vector<std::string>{URL::fileURL(other).absoluteString()});
    EXPECT_EQ(frontEnd.stopped, 1);
    EXPECT_EQ(delegate->end(), PIInstallerEnd::AnotherInstallerRunning);
    EXPECT_EQ(report().value("waeclose"), closedAt) << "a stop: no exit hand-over";
    delegate->terminate();
    EXPECT_EQ(frontEnd.stopped, 1);
}

// Each of the two differs from this installer in one key only, the package address or the
// identifier, so a match needs both to be equal. They run at the same time, and one check covers
// them.
TEST_F(SingleInstance, InstallersForAnotherPackageOrAnotherIdentifierRunSideBySide)
{
    auto otherPackage = runOther(folder / "A" / "Demo Installer.app",
                                 {{"DownloadApplicationPackageURL", simulator->baseURL() + "packages/Other.zip"}});
    auto otherIdentifier = runOther(folder / "B" / "Demo Installer.app", {{"CFBundleIdentifier", "com.example.other"}});
    makeDelegate();
    delegate->checkApplicationInstanceRunning();
    EXPECT_TRUE(frontEnd.dialogs.empty());
}

TEST_F(SingleInstance, ARunningCopyAtThisInstallersOwnPathIsThisOne)
{
    makeDelegate();
    const fs::path own = controller->configuration().bundlePath();
    PlistDictionary plist = info;
    plist["CFBundleExecutable"] = "Installer";
    // The property list and the program make the process match in everything but its path. Without
    // them the check could find no installer here at all, and the test would pass without testing
    // the path rule.
    writeFile(own / "Contents/Info.plist", xmlPropertyList(PlistValue(plist)));
    fs::create_directories(own / "Contents/MacOS");
    fs::copy_file("/bin/sleep", own / "Contents/MacOS/Installer");
    RunningProcess running(own / "Contents/MacOS/Installer", {"60"});
    delegate->checkApplicationInstanceRunning();
    EXPECT_TRUE(frontEnd.dialogs.empty());
}

TEST_F(AppDelegateTest, MenuCommandsOpenTheirPages)
{
    makeDelegate();
    delegate->clickAboutMenuItem();
    EXPECT_EQ(frontEnd.aboutPanels, std::vector<std::string>{"3.1001"}) << "bundle version, then product";
    delegate->clickProductMenuItem();
    delegate->clickPrivacyPolicyMenuItem();
    delegate->clickHelpMenuItem(); // not configured: nothing
    delegate->clickDirectDownloadMenuItem();
    // The whole list is compared, so the order counts and the help command, clicked third, must
    // add nothing.
    EXPECT_EQ(openedAddresses(),
              (std::vector<std::string>{simulator->baseURL() + "pages/product", simulator->baseURL() + "pages/privacy",
                                        simulator->baseURL() + "packages/Demo.zip"}));
    EXPECT_TRUE(sawGaEvent("Direct Download_Menu / - / -"));
}

} // namespace
