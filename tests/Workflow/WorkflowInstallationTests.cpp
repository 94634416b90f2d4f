// The workflow with a product already there, with install folders that are not writable,
// and with a product that will not start.

#include "ProductInstaller/App/AppDelegate.h"
#include "ProductInstaller/Installation/AtomicPlacement.h"
#include "ProductInstaller/Installation/InstalledProduct.h"
#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "tests/Workflow/ChangedDemoPackages.h"
#include "tests/Workflow/WorkflowFixture.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Q = RecordingFrontEnd::Question;

// PI_DEMO_DIR has to be a string literal, because the compiler joins it with the text after it.
// The bundle is a template: the test that uses it edits a copy.
const fs::path demoApplication = PI_DEMO_DIR "/Demo.app";

// A file left inside the installed copy, to tell it from a new one.
void markOldCopy(const fs::path& bundle)
{
    // The seal made earlier does not list this file, and a copy with a broken seal does not count
    // as installed. So the file is written first and the bundle signed again after it.
    writeFile(bundle / "Contents/Resources/old-copy", "old");
    signAsTheDemo(bundle); // still a whole, signed copy
}

// Starts each test with version 1.2.0 in the system applications folder, which is new enough to be
// offered as installed, where 0.9 is not. The marker file inside then shows whether a run replaced
// that bundle or left it alone.
class InstalledCopy : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        placeDemoCopy(installed, "1.2.0");
        markOldCopy(installed);
    }
    // Initialized while the fixture is constructed, before SetUp runs, so systemApplications() has
    // to give its answer by then.
    const fs::path installed = systemApplications() / "Demo.app";
};

// The answer is queued before install(), since the dialog comes up during that call. The missing
// marker proves that the bundle was replaced as a whole rather than copied over, and the missing
// "Demo (1).app" that the new one was not put beside it, as happens with an older version.
TEST_F(InstalledCopy, ReinstallReplacesIt)
{
    frontEnd.answer(std::vector{InstalledCopyAnswer::Reinstall});
    install();

    EXPECT_EQ(frontEnd.questions(), std::vector<Q>{Q::InstalledCopy});
    EXPECT_EQ(frontEnd.dialogs[0].buttons, (std::vector<std::string>{"Reinstall", "Launch", "Close"}));
    EXPECT_EQ(frontEnd.dialogs[0].title, "You've installed Demo. Please reinstall or launch directly this software.");
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_TRUE(fs::is_regular_file(installed / "Contents/MacOS/Demo"));
    EXPECT_FALSE(fs::exists(installed / "Contents/Resources/old-copy")) << "the old bundle is gone";
    EXPECT_FALSE(fs::exists(systemApplications() / "Demo (1).app"));
    EXPECT_TRUE(controller->installation().isOverlayInstalled());
    EXPECT_TRUE(report().isEnabled()) << "Reinstall turns the report on again";
    EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
    EXPECT_TRUE(sawGaEvent("Relaunch / Relaunch_Windows / Relaunch_Windows_ReInstall"));
}

// Unlike a fresh installation, which passes the launch parameter, this start hands over an empty
// argument list. No request for the package and a marker still in place together show that nothing
// was downloaded or replaced.
TEST_F(InstalledCopy, LaunchStartsItWithoutArgumentsAndInstallsNothing)
{
    frontEnd.answer(std::vector{InstalledCopyAnswer::Launch});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_EQ(launchArguments(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(installed / "Contents/Resources/old-copy"));
    EXPECT_TRUE(requestsTo("/packages/Demo.zip").empty());
    EXPECT_EQ(terminateRequests, 1) << "the product runs: the installer has nothing left to do";
    EXPECT_FALSE(report().isEnabled()) << "nothing is reported unless the user installs";
    EXPECT_TRUE(sawGaEvent("Relaunch / Relaunch_Windows / Relaunch_Windows_Launch"));
}

TEST_F(InstalledCopy, LaunchOfACopyThatWillNotStartIsNoSuccess)
{
    // A whole, signed copy whose program the system cannot run: it counts as installed.
    writeFile(installed / "Contents/MacOS/Demo", "this is no program\n", 0755);
    // The program file changed after the bundle was signed. Without a new signature the copy would
    // no longer count as installed, the dialog would not come up, and the test would take the path
    // of a fresh installation.
    signAsTheDemo(installed);
    frontEnd.answer(std::vector{InstalledCopyAnswer::Launch});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::LaunchFailed});
    const auto started = eventsOf<InstallationEvents::InstalledCopyStarted>();
    // Fatal on purpose: the next line reads the first element, which does not exist in an empty
    // vector.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].failure.has_value()) << "the failure is told, not a start";
    EXPECT_FALSE(fs::exists(folder / "argv.json")) << "the product never ran";
    EXPECT_EQ(frontEnd.tryButtonTitle, "Install");
    EXPECT_TRUE(requestsTo("/packages/Demo.zip").empty());
}

// Asked from the welcome face (Install clicked), no answer leaves a face with nothing to do:
// Close and a started copy end the installer; a copy that would not start leaves Install.
TEST_F(InstalledCopy, AnsweredFromTheWelcomeFaceEndsTheInstallerOrLeavesInstall)
{
    struct Case {
        const char* name;
        InstalledCopyAnswer answer;
        // Whether the program is swapped for an unusable one before the run. The original is put
        // back after the checks, so that the later cases find a copy that starts.
        bool breakTheCopy;
        PIInstallerEnd end;
        int terminateRequests;
    };
    const Case cases[] = {
        // First, before a started copy runs (a running product counts as started).
        {"Launch, not started", InstalledCopyAnswer::Launch, true, PIInstallerEnd::LaunchFailed, 0},
        {"Close", InstalledCopyAnswer::Close, false, PIInstallerEnd::InstalledCopyKept, 1},
        {"Launch", InstalledCopyAnswer::Launch, false, PIInstallerEnd::ProductLaunched, 1},
    };
    const fs::path program = installed / "Contents/MacOS/Demo";
    const fs::path kept = folder / "Demo-program";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // copy_file refuses a target that exists. The rename at the end of the case moves the kept
        // program away again, so the name is free if another case needs it.
        if (c.breakTheCopy) {
            // Whole and signed, so still the installed copy, but no program the system runs.
            fs::copy_file(program, kept);
            writeFile(program, "this is no program\n", 0755);
            signAsTheDemo(installed);
        }
        frontEnd.answer(std::vector{c.answer});
        // The cases share one fixture. Without clearing, the second case would find two ends in
        // the list, LaunchFailed and InstalledCopyKept, and the comparison with a single one would
        // fail.
        ends.clear();
        terminateRequests = 0;
        controller.reset();
        makeController();
        // AsConfigured stops at the welcome face here, so the dialog comes from the click on the
        // next line. The other tests that drive the controller by hand over an installed copy
        // start with Immediately, which needs no click.
        controller->awakeFromNib(PIWindowController::Start::AsConfigured);
        controller->clickInstallButton();
        runUntilEnd();

        EXPECT_EQ(ends, std::vector<PIInstallerEnd>{c.end});
        EXPECT_EQ(terminateRequests, c.terminateRequests);
        EXPECT_EQ(frontEnd.progressPanelShown, 0) << "nothing was installed";
        EXPECT_FALSE(frontEnd.installButtonHidden) << "the welcome face keeps its Install button";
        if (c.breakTheCopy) {
            // Renaming puts the original program back over the broken one. The signature made for
            // the broken program does not fit it, hence the new signing.
            fs::rename(kept, program);
            signAsTheDemo(installed);
        }
    }
}

// The answer counts as an end of its own, InstalledCopyKept, and not as a failure. The missing
// argv.json shows that the product was not started, as the product writes that file when it runs.
TEST_F(InstalledCopy, CloseLeavesItAsItIs)
{
    frontEnd.answer(std::vector{InstalledCopyAnswer::Close});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::InstalledCopyKept});
    EXPECT_TRUE(fs::exists(installed / "Contents/Resources/old-copy"));
    EXPECT_FALSE(fs::exists(folder / "argv.json"));
    EXPECT_TRUE(requestsTo("/packages/Demo.zip").empty());
    EXPECT_FALSE(report().isEnabled());
    EXPECT_TRUE(sawGaEvent("Relaunch / Relaunch_Windows / Relaunch_Windows_Close"));
    EXPECT_EQ(terminateRequests, 1) << "nothing is left to do: the installer ends";

    // The close button quits too now that an installed product is known.
    EXPECT_FALSE(controller->windowShouldClose());
    // windowShouldClose() answers false and yet asks for the installer to end: the count goes from
    // 1, left by the Close answer, to 2.
    EXPECT_EQ(terminateRequests, 2);
}

// Drives the controller by hand, because the first Reinstall does not bring the run to an end.
// Only one answer is queued, so the second dialog stays open until the test clicks it.
TEST_F(InstalledCopy, ReinstallWhileItRunsAsksAgainUntilItHasQuit)
{
    fs::copy_file("/bin/sleep", installed / "Contents/MacOS/sleeper");
    signAsTheDemo(installed); // still a whole, signed copy
    // The process runs from a file inside the bundle, which makes the product count as running.
    // Its 60 seconds are meant to outlast the test, and if a check fails early the destructor
    // kills it.
    RunningProcess running(installed / "Contents/MacOS/sleeper", {"60"});
    frontEnd.answer(std::vector{InstalledCopyAnswer::Reinstall});
    makeController();
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    runUntil([&] { return frontEnd.dialogs.size() == 2; }, "the options dialog to come back");
    EXPECT_EQ(frontEnd.questions(), (std::vector<Q>{Q::InstalledCopy, Q::InstalledCopy}));
    EXPECT_TRUE(fs::exists(installed / "Contents/Resources/old-copy")) << "nothing installed while it runs";
    EXPECT_FALSE(controller->isInstalling());

    // stop() also waits for the child, so the process is really gone, and not a zombie that is
    // still listed, before Reinstall is clicked again.
    running.stop();
    frontEnd.click(InstalledCopyAnswer::Reinstall);
    runUntilEnd();
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_FALSE(fs::exists(installed / "Contents/Resources/old-copy"));
}

// The name "Demo.app" is taken by version 0.9, so the new copy gets the numbered name. The stored
// install location has to follow that name, or the next run would look at the old copy first.
TEST_F(WorkflowTest, AnOlderInstalledVersionIsLeftAloneAndTheNewOneInstalledBesideIt)
{
    const fs::path older = systemApplications() / "Demo.app";
    placeDemoCopy(older, "0.9");
    install();

    EXPECT_TRUE(frontEnd.dialogs.empty()) << "an older version does not count as installed";
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    const fs::path beside = systemApplications() / "Demo (1).app";
    EXPECT_TRUE(fs::is_regular_file(beside / "Contents/MacOS/Demo"));
    // The version is still 0.9, so the older bundle was not written over while the new one went in
    // beside it.
    EXPECT_EQ(readPropertyListDictionary(older / "Contents/Info.plist")->at("CFBundleShortVersionString"),
              PlistValue("0.9"));
    EXPECT_EQ(defaults->stringForKey("ApplicationInstallDirectory"), beside.string());
}

// What a copy that was killed half way left: a bundle under the real name with its program
// missing (an older installer copied straight into place), or a hidden unfinished copy.
TEST_F(WorkflowTest, AHalfCopiedProductIsNotTheInstalledOneAndIsCopiedOver)
{
    const fs::path half = systemApplications() / "Demo.app";
    placeDemoCopy(half, std::nullopt);
    fs::remove(half / "Contents/MacOS/Demo");
    // The bundle is a full copy of the demo, so it is the hidden name that marks it as unfinished.
    // One such leftover lies in each applications folder, because both are expected to be cleared
    // although the product goes into the system one.
    const fs::path unfinished = systemApplications() / ".Demo.app.partial-Ab12Cd";
    placeDemoCopy(unfinished, std::nullopt);
    const fs::path unfinishedOfTheUser = userApplications() / ".Demo.app.partial-Zz99Yy";
    placeDemoCopy(unfinishedOfTheUser, std::nullopt);
    install();

    EXPECT_TRUE(frontEnd.questions().empty()) << "no installed copy offered";
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_TRUE(isCompleteApplication(half)) << "the new copy took its place";
    EXPECT_FALSE(fs::exists(systemApplications() / "Demo (1).app"));
    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_FALSE(fs::exists(unfinishedOfTheUser));
    EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
    // The next run finds it installed.
    EXPECT_EQ(findInstalledProduct(controller->configuration(), *defaults), half);
}

// The first location lies outside both applications folders, so it can be found only through the
// stored entry.
TEST_F(WorkflowTest, AStoredInstallLocationIsFoundFirstAndIgnoredOnceTheProductIsGone)
{
    const fs::path elsewhere = folder / "elsewhere" / "Demo.app";
    placeDemoCopy(elsewhere, std::nullopt);
    defaults->setObject("ApplicationInstallDirectory", elsewhere.string());
    makeController();
    EXPECT_EQ(findInstalledProduct(controller->configuration(), *defaults), elsewhere);

    // The stored entry stays as it was and now points at nothing. The search has to look at the
    // disk and go on to the applications folders instead of returning the entry.
    fs::remove_all(elsewhere);
    placeDemoCopy(userApplications() / "Demo.app", std::nullopt);
    EXPECT_EQ(findInstalledProduct(controller->configuration(), *defaults), userApplications() / "Demo.app")
        << "then the applications folders";
}

// Each failing case differs in one respect. The two with a wrong or absent identifier carry
// version 9.0, above the configured 8.0.0, so the version cannot be what rules them out, and the
// two damaged ones have the right identifier and version.
TEST_F(WorkflowTest, TheProductRuleWantsTheIdentifierAVersionAtLeastTheConfiguredAndAWholeCopy)
{
    // Set before makeController(), so that the configuration the controller is built with carries
    // this version. Against it 8.1 counts as newer although it has fewer parts, and 7.9 as older.
    info["InstallApplicationVersion"] = "8.0.0";
    makeController();
    // What happened to the signed copy after it was signed again: nothing, its program went
    // (as a copy killed half way leaves it), or a file came in that the seal does not list.
    enum class Damage { None, ProgramMissing, FileAdded };
    struct Case {
        const char* name;
        std::optional<std::string> identifier;
        std::string version;
        Damage damage;
        bool counts;
    };
    const Case cases[] = {
        {"same version", "com.folvane.demo", "8.0.0", Damage::None, true},
        {"newer", "com.folvane.demo", "8.1", Damage::None, true},
        {"older", "com.folvane.demo", "7.9", Damage::None, false},
        {"another product", "com.example.other", "9.0", Damage::None, false},
        {"no identifier", std::nullopt, "9.0", Damage::None, false},
        {"half copied", "com.folvane.demo", "8.0.0", Damage::ProgramMissing, false},
        {"seal broken", "com.folvane.demo", "8.0.0", Damage::FileAdded, false},
    };
    for (const auto& c : cases) {
        // Each case gets a bundle of its own, named after it, so the damage done in one cannot
        // reach the next.
        const fs::path bundle = folder / "cases" / (std::string(c.name) + ".app");
        copyTree(demoApplication, bundle);
        auto plist = readPropertyListDictionary(bundle / "Contents/Info.plist");
        ASSERT_TRUE(plist);
        (*plist)["CFBundleShortVersionString"] = c.version;
        // Erased first and set again only if the case names one, so that "no identifier" leaves
        // the key out altogether instead of holding an empty text.
        plist->erase("CFBundleIdentifier");
        if (c.identifier) {
            (*plist)["CFBundleIdentifier"] = *c.identifier;
        }
        writeFile(bundle / "Contents/Info.plist", xmlPropertyList(PlistValue(*plist)));
        // Signing comes after the edit of Info.plist and before the damage. Earlier, the edit
        // itself would break the seal and the valid cases would fail; later, the seal would cover
        // the added file and "seal broken" would count as whole.
        signAsTheDemo(bundle);
        if (c.damage == Damage::ProgramMissing) {
            fs::remove(bundle / "Contents/MacOS/Demo");
        } else if (c.damage == Damage::FileAdded) {
            writeFile(bundle / "Contents/Resources/extra", "x");
        }
        EXPECT_EQ(isProductApplication(controller->configuration(), bundle), c.counts) << c.name;
    }
    // No bundle was made under this name: a path that does not exist has to give false and not an
    // error.
    EXPECT_FALSE(isProductApplication(controller->configuration(), folder / "cases" / "missing.app"));
}

// A privileged launcher for tests that plays the administrator: it records what it is asked
// to run, lifts the folder's protection, runs the tool and puts the protection back; or it
// refuses, as a user who cancels the authorization prompt.
class UnwritableInstallFolder : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        protection = std::make_unique<UnwritableFolder>(systemApplications());
        // The protection may fail to take, for instance for root on a file system without the
        // immutable flag. The launcher would then not be needed and the tests would say nothing,
        // so they are skipped. A skip in SetUp keeps the test body from running.
        if (!protection->holds()) {
            GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
        }
    }
    void TearDown() override
    {
        // Lifted before the base class tears down, since nothing can be deleted from the folder
        // while it is protected.
        protection.reset();
        WorkflowTest::TearDown();
    }

    // Writes the launcher script and points the installer at it. The commands that lift and
    // restore the protection are fixed in its text here, so the folder to protect has to be
    // settled before this call. A launcher that refuses records the request and exits with 126
    // without running the tool.
    void useLauncher(bool grants)
    {
        const fs::path record = folder / "launcher.txt";
        // "$*" puts a whole command on one line of the record, while "$@" further down passes the
        // arguments on unsplit. The tool's status is kept in a variable because the restore
        // command would overwrite it, and the installer has to see the tool's own result.
        const std::string body = "printf '%s\\n' \"$*\" >> '" + record.string() + "'\n" +
                                 (grants ? protection->liftCommand() + "\n\"$@\"\nstatus=$?\n" +
                                               protection->restoreCommand() + "\nexit $status"
                                         : std::string("exit 126"));
        writeScript(folder / "launcher", body);
        environment.set("PI_PRIVILEGED_LAUNCHER", (folder / "launcher").string());
    }
    // One entry for each call of the launcher, in the order of the calls.
    std::vector<std::string> launched() const { return readLines(folder / "launcher.txt"); }
    // The hidden name a "cp -a SOURCE UNFINISHED" command copied to, beside `destination`.
    static std::string unfinishedCopyOf(const std::string& command, const fs::path& destination)
    {
        EXPECT_TRUE(command.starts_with("/bin/cp -a ")) << command;
        // The target is whatever follows the last space of the recorded line. That works as long
        // as the path itself has no space, because the record no longer shows where one argument
        // ends.
        const std::string target = command.substr(command.rfind(' ') + 1);
        EXPECT_EQ(fs::path(target).parent_path(), destination.parent_path()) << command;
        EXPECT_TRUE(AtomicPlacement::isUnfinishedCopyName(fs::path(target).filename().string())) << command;
        return target;
    }
    // The directory iterator leaves out "." and "..", so whatever is listed here is a real
    // leftover.
    static std::vector<std::string> hiddenEntries(const fs::path& folder)
    {
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(".")) {
                hidden.push_back(entry.path().filename().string());
            }
        }
        return hidden;
    }

    // The installer runs as a normal user, whose own applications folder is the one that is
    // not writable.
    void protectTheOwnFolderOfANormalUser()
    {
        // Lifts the system folder's protection, so that the user's own folder is the one left
        // closed. Call this before useLauncher(), which writes the commands for the folder
        // protected at that moment into the script.
        protection.reset();
        UserAccountTesting::setUserID(1000);
        protection = std::make_unique<UnwritableFolder>(userApplications());
    }

    // The installation ended with the product at `installed`, copied there by the launcher
    // alone, and started.
    void expectCopiedByTheLauncherAndStarted(const fs::path& installed)
    {
        EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
        EXPECT_TRUE(fs::is_regular_file(installed / "Contents/MacOS/Demo"));
        // Copied under a hidden name beside it, then renamed into place.
        const auto commands = launched();
        // A fatal failure leaves only this helper, not the test that called it, but it does keep
        // the lines below from reading commands that are not there.
        ASSERT_EQ(commands.size(), 2u);
        const std::string unfinished = unfinishedCopyOf(commands[0], installed);
        // With -T the target is taken as the new name itself and not as a folder to move into, and
        // -n keeps mv from replacing something that appeared there in the meantime.
        EXPECT_EQ(commands[1], "/bin/mv -n -T " + unfinished + " " + installed.string());
        EXPECT_EQ(hiddenEntries(installed.parent_path()), std::vector<std::string>{});
        EXPECT_TRUE(frontEnd.folderMessages.empty());
        EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
    }

    std::unique_ptr<UnwritableFolder> protection;
};

TEST_F(UnwritableInstallFolder, IsInstalledIntoThroughThePrivilegedLauncher)
{
    useLauncher(true);
    install();
    expectCopiedByTheLauncherAndStarted(systemApplications() / "Demo.app");
}

TEST_F(UnwritableInstallFolder, OfANormalUserIsInstalledIntoThroughThePrivilegedLauncher)
{
    protectTheOwnFolderOfANormalUser();
    useLauncher(true);
    install();
    expectCopiedByTheLauncherAndStarted(userApplications() / "Demo.app");
    // The system folder is writable in this test, so an installer that picked the wrong folder
    // would succeed there without the launcher and be caught here.
    EXPECT_FALSE(fs::exists(systemApplications() / "Demo.app"));
}

TEST_F(UnwritableInstallFolder, ReinstallOverACopyThereLeavesOnlyTheNewBundle)
{
    {
        // The old copy was put there with the folder's protection lifted.
        protection.reset();
        placeDemoCopy(systemApplications() / "Demo.app", "1.2.0");
        markOldCopy(systemApplications() / "Demo.app");
        // Protected again before useLauncher() runs, which takes the lift and restore commands
        // from this object.
        protection = std::make_unique<UnwritableFolder>(systemApplications());
    }
    useLauncher(true);
    frontEnd.answer(std::vector{InstalledCopyAnswer::Reinstall});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    const fs::path installed = systemApplications() / "Demo.app";
    EXPECT_TRUE(fs::is_regular_file(installed / "Contents/MacOS/Demo"));
    EXPECT_FALSE(fs::exists(installed / "Contents/Resources/old-copy"));
    // A plain mv onto an existing folder puts the source inside it, which would give
    // "Demo.app/Demo.app".
    EXPECT_FALSE(fs::exists(installed / "Demo.app")) << "never moved into the old bundle";
    // The new copy is made beside the old one, the old one renamed aside, the new one renamed
    // into its place and the old one removed: the name never holds half a bundle.
    const auto commands = launched();
    ASSERT_EQ(commands.size(), 4u);
    const std::string unfinished = unfinishedCopyOf(commands[0], installed);
    ASSERT_TRUE(commands[1].starts_with("/bin/mv -T " + installed.string() + " ")) << commands[1];
    // The name for the old bundle has a part that cannot be known beforehand, so it is read from
    // the recorded command and then expected again in the rm command.
    const std::string aside = commands[1].substr(commands[1].rfind(' ') + 1);
    EXPECT_TRUE(AtomicPlacement::isUnfinishedCopyName(fs::path(aside).filename().string())) << aside;
    EXPECT_EQ(commands[2], "/bin/mv -n -T " + unfinished + " " + installed.string());
    EXPECT_EQ(commands[3], "/bin/rm -rf " + aside);
    EXPECT_EQ(hiddenEntries(systemApplications()), std::vector<std::string>{});
}

// Both ways in one run: the copy to the system folder is refused, then the same unpacked
// application goes to the folder from the chooser, which needs no special rights.
TEST_F(UnwritableInstallFolder, ARefusedElevationEndsInTheFolderChooser)
{
    useLauncher(false);
    const fs::path chosen = folder / "chosen";
    fs::create_directories(chosen);
    frontEnd.answerFolderChooser({chosen});
    install();

    EXPECT_EQ(frontEnd.folderMessages,
              std::vector<std::string>{
                  "Unable to install it to the application directory, please change the installation path."});
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_FALSE(fs::exists(systemApplications() / "Demo.app"));
    EXPECT_TRUE(fs::is_regular_file(chosen / "Demo.app/Contents/MacOS/Demo"));
    EXPECT_EQ(controller->installation().installFolder(), chosen);
    EXPECT_TRUE(sawGaEvent("Select_Install_Directory / " + chosen.string() + " / -"));
    // The single entry is the refused copy. It was not tried again, and the copy into the chosen
    // folder did not go through the launcher.
    EXPECT_EQ(launched().size(), 1u);
    // What was unpacked served the copy after the chooser, and went at the end.
    EXPECT_EQ(unpackedFoldersLeft(folder / "tmp", "Demo"), std::vector<std::string>{});
}

TEST_F(UnwritableInstallFolder, QuittingWhileTheFolderChooserIsUpRemovesWhatWasUnpacked)
{
    useLauncher(false);
    frontEnd.keepsFolderChooserUp = true;
    makeController();
    auto delegate = newDelegate();
    report().setEnabled(false);
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    // Both conditions are needed: the sheet has to be up and the work behind it finished, so that
    // quitting meets an installer that is only waiting for an answer.
    runUntil([&] { return frontEnd.hasAttachedSheets() && !controller->isWorking(); }, "the folder chooser");
    EXPECT_EQ(unpackedFoldersLeft(folder / "tmp", "Demo"), std::vector<std::string>{"Demo"})
        << "the application to copy stays while the chooser is up";

    delegate->clickQuitMenuItem();

    EXPECT_EQ(delegate->end(), PIInstallerEnd::Quit);
    EXPECT_EQ(unpackedFoldersLeft(folder / "tmp", "Demo"), std::vector<std::string>{});
}

// An empty choice stands for Cancel. The reported failure names the place where the copy was first
// meant to go, and since the installer does not quit, its button offers Install again.
TEST_F(UnwritableInstallFolder, CancellingTheFolderChooserEndsWithoutADialog)
{
    useLauncher(false);
    frontEnd.answerFolderChooser({std::nullopt});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::NoInstallFolder});
    EXPECT_TRUE(frontEnd.dialogs.empty());
    EXPECT_EQ(frontEnd.tryButtonTitle, "Install");
    EXPECT_TRUE(
        sawGaEvent("Install_Fail / 安装失败：拷贝应用程序包失败 / " + (systemApplications() / "Demo.app").string()));
    EXPECT_EQ(report().value("installstate"), "2003");
    EXPECT_EQ(terminateRequests, 0);
    EXPECT_EQ(unpackedFoldersLeft(folder / "tmp", "Demo"), std::vector<std::string>{});
}

// The applications folder cannot be made: Install shows the folder chooser first, and the
// folder chosen there leads to the progress face as Install does.
TEST_F(WorkflowTest, AFolderChosenAtTheStartShowsTheProgressFace)
{
    // A normal user's applications folder lies below HOME. HOME is set below a regular file, where
    // no folder can be created, so the installer has no place to offer and must ask.
    UserAccountTesting::setUserID(1000);
    writeFile(folder / "not-a-folder", "");
    environment.set("HOME", (folder / "not-a-folder/home").string());
    const fs::path chosen = folder / "chosen";
    fs::create_directories(chosen);
    frontEnd.answerFolderChooser({chosen});
    makeController();
    controller->awakeFromNib(PIWindowController::Start::AsConfigured);
    EXPECT_EQ(frontEnd.progressPanelShown, 0) << "the welcome face until Install";
    controller->clickInstallButton();
    runUntilEnd();

    EXPECT_EQ(frontEnd.folderMessages.size(), 1u);
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_TRUE(fs::is_regular_file(chosen / "Demo.app/Contents/MacOS/Demo"));
    EXPECT_EQ(frontEnd.progressPanelShown, 1);
    EXPECT_TRUE(frontEnd.installButtonHidden);
    EXPECT_FALSE(frontEnd.stageTexts.empty());
    EXPECT_FALSE(frontEnd.progressValues.empty());
}

// Root installs for every user of the machine, anyone else for themself.
TEST_F(WorkflowTest, TheApplicationsFolderIsRootsSystemWideOneAndEveryoneElsesOwn)
{
    struct Case {
        const char* who;
        uid_t user;
        bool systemWideFolder; // whether the system-wide folder exists
        bool ownFolder;        // whether the user's own folder exists
        bool expectSystemWide;
    };
    // The second case has neither folder: root then falls back to the own folder, which has to be
    // created. In the last case the system-wide folder exists and must still not be used.
    const Case cases[] = {
        {"root", 0, true, true, true},
        {"root on a machine without the system-wide folder", 0, false, false, false},
        {"a normal user", 1000, true, true, false},
        {"a normal user without a folder of their own yet", 1000, true, false, false},
    };
    makeController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        UserAccountTesting::setUserID(c.user);
        for (const auto& [path, present] :
             {std::pair(systemApplications(), c.systemWideFolder), std::pair(userApplications(), c.ownFolder)}) {
            // Both folders are removed and only those the case names are made again, so that
            // nothing carries over from the case before.
            fs::remove_all(path);
            if (present) {
                fs::create_directories(path);
            }
        }
        const fs::path expected = c.expectSystemWide ? systemApplications() : userApplications();
        EXPECT_EQ(applicationsFolder(), expected);
        EXPECT_TRUE(fs::is_directory(expected)) << "made when missing";
    }
    fs::create_directories(systemApplications());
}

// The launcher is there only to catch a call: it would record the command and refuse it. That its
// record was never created is the proof, so the test looks for the file and not for its lines.
TEST_F(WorkflowTest, ANormalUserInstallsIntoTheirOwnFolderWithoutAPassword)
{
    UserAccountTesting::setUserID(1000);
    // A launcher that would record any request for administrator rights.
    writeScript(folder / "launcher", "printf '%s\\n' \"$*\" >> '" + (folder / "launcher.txt").string() + "'\nexit 126");
    environment.set("PI_PRIVILEGED_LAUNCHER", (folder / "launcher").string());
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    const fs::path installed = userApplications() / "Demo.app";
    EXPECT_TRUE(fs::is_regular_file(installed / "Contents/MacOS/Demo"));
    EXPECT_TRUE(fs::is_empty(systemApplications()));
    EXPECT_FALSE(fs::exists(folder / "launcher.txt")) << "no administrator rights were asked for";
    EXPECT_EQ(defaults->stringForKey("ApplicationInstallDirectory"), installed.string());
    EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});

    // The next run finds it there.
    makeController();
    EXPECT_EQ(findInstalledProduct(controller->configuration(), *defaults), installed);
}

TEST_F(WorkflowTest, AProductThatNeverStartsIsTriedElevenTimesAndShownInTheFileViewer)
{
    packDemoThatCannotStart(folder / "packages" / "Broken.zip", folder / "broken");
    // Makes the simulated service name the broken package, which must lie in the packages folder
    // before the installation asks for it.
    setSwitches({{"runtime_package", "Broken.zip"}});
    install();

    const fs::path installed = systemApplications() / "Demo.app";
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::LaunchFailed});
    int attempts = 0;
    // Each attempt logs one line with the launch parameter, so the equal lines are counted to get
    // the number of starts.
    for (const auto& line : log.lines()) {
        attempts += line == "启动传参：" + expectedLaunchParameter() ? 1 : 0;
    }
    EXPECT_EQ(attempts, 11);
    // Eleven attempts have ten gaps between them: there is no pause before the first or after the
    // last.
    EXPECT_EQ(pauses(), std::vector<std::chrono::milliseconds>(10, 1000ms)) << "one second apart";
    EXPECT_EQ(shownFiles(), std::vector<fs::path>{installed});
    EXPECT_EQ(controller->foundApplication(), std::nullopt);
    EXPECT_EQ(frontEnd.tryButtonTitle, "Launch");
    EXPECT_EQ(terminateRequests, 1) << "the installer quits";
    EXPECT_EQ(report().value("prodstartcode"), "0");
    EXPECT_TRUE(openedAddresses().empty()) << "no post-install page";
    // The location is stored only for a product that started. Otherwise the next run would look
    // there first for a copy that does not work.
    EXPECT_FALSE(defaults->stringForKey("ApplicationInstallDirectory"));
}

// The scene code is erased because it would take precedence over the clipboard. The text arrives
// whole, keyword included, and its spaces and quotes stay within one argument, so no shell splits
// it on the way.
TEST_F(WorkflowTest, TheClipboardTextIsTheArgumentWhenNoSceneIsConfigured)
{
    info.erase("LaunchSceneCode");
    info["ClipboardKeyword"] = "rxclip:";
    frontEnd.clipboardText = "rxclip: open \"page\"";
    install();
    EXPECT_EQ(launchArguments(), std::vector<std::string>{"rxclip: open \"page\""});
}

TEST_F(WorkflowTest, WithoutSceneOrClipboardTextTheProductStartsWithoutArguments)
{
    info.erase("LaunchSceneCode");
    info["ClipboardKeyword"] = "rxclip:";
    // This text lacks the configured keyword, so it must not reach the product.
    frontEnd.clipboardText = "something else";
    install();
    EXPECT_EQ(launchArguments(), std::vector<std::string>{});
}

// One setup and the page expected from it. The address is given without the simulator's base,
// which is known only when the test runs.
struct JumpCase {
    const char* name;
    bool installJump;
    nlohmann::json switches;
    std::string opened; // the start of the address opened, empty for none
};

// GoogleTest finds this by its name and the argument's type, so it has to stay in the namespace of
// JumpCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const JumpCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class InstallJump : public WorkflowTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(InstallJump, OpensThePageTheServiceNamedElseTheConfiguredOne)
{
    info["InstallJumpCode"] = GetParam().installJump;
    setSwitches(GetParam().switches);
    install();
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    auto opened = openedAddresses();
    if (GetParam().opened.empty()) {
        EXPECT_TRUE(opened.empty());
        return;
    }
    ASSERT_EQ(opened.size(), 1u);
    // Only the start is compared: the last case stops right after "client_sign=", so the value
    // that follows is left open.
    EXPECT_TRUE(opened[0].starts_with(simulator->baseURL() + GetParam().opened)) << opened[0];
}

// "Off" leaves the service as it is, so the configured switch alone keeps the page closed. The
// names become part of the test names, which is why they are unique and made of letters only.
INSTANTIATE_TEST_SUITE_P(
    Pages, InstallJump,
    ::testing::Values(JumpCase{"Off", false, nlohmann::json::object(), ""},
                      JumpCase{"FromTheService", true, nlohmann::json::object(), "pages/installed?source=runtime"},
                      JumpCase{"ConfiguredWhenTheServiceNamesNone",
                               true,
                               {{"runtime_without_install_url", true}},
                               "go.php?pid=1001&m=ic&product_version=1.0.0&is_silent_install=0&client_sign="}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
