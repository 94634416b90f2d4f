// Removing the product: the copy with its desktop entries, icons and caches, once; never
// while it runs; never another copy's entry; a copy for everyone through the privileged
// launcher, in one step.

#include "ProductInstaller/Desktop/PIDesktopPublisher.h"
#include "ProductInstaller/Desktop/PIUninstaller.h"
#include "ProductInstaller/Platform/RunningApplications.h"
#include "tests/Desktop/DesktopTestSupport.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Names the folder in the user's data that holds the cached package and the download record. The
// same value goes to uninstallProduct, so that it looks where install has written.
constexpr char installerIdentifier[] = "com.folvane.demo.installer";

// Every test works below one temporary folder. The list that install returns has a fixed order:
// copy, entry, icon, package folder, download library's folder. Tests pick items by position and
// compare the whole list with what the uninstaller says it removed, so a change of order here or
// there breaks them.
class Uninstaller : public ::testing::Test {
protected:
    void SetUp() override { isolateInstallerRoot(folder.path(), environment); }

    fs::path userApplications() const { return folder / "home/Applications"; }
    fs::path systemApplications() const { return folder / "opt"; }
    fs::path userData() const { return folder / "home/.local/share"; }
    fs::path systemData() const { return folder / "usr/local/share"; }

    // A copy installed and published as the installer leaves it, with the package cached and
    // the download library's record of a download; returns what belongs to it.
    std::vector<fs::path> install(const fs::path& copy, PIDesktopScope scope)
    {
        // The copy has to be in place before it is published, as the entry and the icon are made
        // for it.
        copyDemoApplication(copy);
        const auto publication = publishOnDesktop(copy, scope);
        // EXPECT and not ASSERT: an ASSERT returns without a value, which a function that returns
        // a list cannot do.
        EXPECT_TRUE(publication.published) << publication.problem;
        const fs::path support = userData() / installerIdentifier;
        // The two files make the folders above them exist. The list names those folders and not
        // the files, so the uninstaller has to remove each folder whole.
        writeFile(support / "com.folvane.demo/Demo.zip", "package");
        writeFile(support / "Fardel/1469598103934665603/temp.plist", "record");
        // A missing icon becomes an empty path instead of being dropped, which keeps the later
        // items at their positions.
        return {copy, publication.entryFile, publication.iconFile.value_or(fs::path()), support / "com.folvane.demo",
                support / "Fardel"};
    }

    // Without a copy the uninstaller has to find by itself what is installed.
    PIUninstallResult uninstall(const std::optional<fs::path>& copy)
    {
        return uninstallProduct({copy, installerIdentifier});
    }

    // Declared before the environment and so destroyed after it: the folder outlasts the settings
    // that point into it.
    TemporaryDirectory folder{"uninstall"};
    ScopedEnvironment environment;
};

TEST_F(Uninstaller, RemovesTheCopyWithItsEntryIconAndCachesAndThenFindsNothing)
{
    // The second round runs in the same folder as the first, so it also relies on the first having
    // left nothing of the product behind.
    for (const auto scope : {PIDesktopScope::User, PIDesktopScope::System}) {
        // The space and the parentheses in the name have to survive in the entry and in every
        // comparison of paths.
        const fs::path copy =
            (scope == PIDesktopScope::User ? userApplications() : systemApplications()) / "Demo (1).app";
        SCOPED_TRACE(copy);
        const auto installed = install(copy, scope);
        // The installer's own files stay: they are no part of the product.
        writeFile(userData() / installerIdentifier / "analytics.sqlite", "events");

        const auto result = uninstall(copy);
        EXPECT_EQ(result.outcome, PIUninstallOutcome::Removed) << result.reason;
        // Vectors compare item by item, so the order of removal is checked along with its extent.
        EXPECT_EQ(result.removed, installed);
        EXPECT_TRUE(result.left.empty());
        for (const auto& item : installed) {
            EXPECT_FALSE(fs::exists(item)) << item;
        }
        EXPECT_TRUE(fs::exists(userData() / installerIdentifier / "analytics.sqlite"));

        // Asked once without a copy and once with the path that is gone: both must answer that
        // nothing is installed, neither as an error.
        const auto again = uninstall(std::nullopt);
        EXPECT_EQ(again.outcome, PIUninstallOutcome::NothingInstalled);
        EXPECT_TRUE(again.removed.empty());
        EXPECT_EQ(uninstall(copy).outcome, PIUninstallOutcome::NothingInstalled) << "a copy that is gone";
    }
}

TEST_F(Uninstaller, RefusesWhileTheProductRunsAndRemovesItOnceItHasQuit)
{
    const fs::path copy = userApplications() / "Demo.app";
    const auto installed = install(copy, PIDesktopScope::User);
    // The product's executable made a program that keeps running.
    fs::copy_file("/bin/sleep", copy / "Contents/MacOS/Demo", fs::copy_options::overwrite_existing);
    // The program sleeps for 300 seconds, far longer than the test needs it. It is held by a
    // pointer so that the test can end it at a moment of its choosing.
    auto running = std::make_unique<RunningProcess>(copy / "Contents/MacOS/Demo", std::vector<std::string>{"300"});
    // A process that was just started may not be listed yet. Without this wait the uninstaller
    // could miss it and remove the copy.
    ASSERT_TRUE(waitUntil([&] {
        const auto applications = runningApplications();
        return std::any_of(applications.begin(), applications.end(),
                           [&](const RunningApplication& application) { return application.bundle == copy; });
    }));

    const auto refused = uninstall(copy);
    EXPECT_EQ(refused.outcome, PIUninstallOutcome::Refused);
    EXPECT_EQ(refused.refusal, PIUninstallRefusal::Running);
    EXPECT_EQ(refused.processIdentifier, running->pid());
    EXPECT_NE(refused.reason.find("is running"), std::string::npos) << refused.reason;
    EXPECT_TRUE(refused.removed.empty());
    // The refusal has to come before the first removal; an uninstaller that noticed the process
    // halfway would leave some of these missing.
    for (const auto& item : installed) {
        EXPECT_TRUE(fs::exists(item)) << item;
    }

    // Nothing waits after this line, so the test counts on the process having ended when its owner
    // is destroyed.
    running.reset();
    EXPECT_EQ(uninstall(copy).outcome, PIUninstallOutcome::Removed);
}

TEST_F(Uninstaller, LeavesAnEntryThatStartsAnotherCopyWithItsIcon)
{
    const fs::path other = userApplications() / "Demo.app";
    // Both installs write the same package and record folders, so those go with the copy that is
    // removed. Only the entry and the icon, items 1 and 2, belong to one copy alone and are
    // checked below.
    const auto otherFiles = install(other, PIDesktopScope::User);
    // This copy was installed for everyone; the user's entry starts the user's own copy.
    const fs::path copy = systemApplications() / "Demo.app";
    const auto installed = install(copy, PIDesktopScope::System);

    const auto result = uninstall(copy);
    EXPECT_EQ(result.outcome, PIUninstallOutcome::Removed) << result.reason;
    EXPECT_EQ(result.removed, installed);
    EXPECT_TRUE(fs::exists(otherFiles[1])) << "the other copy's entry went";
    EXPECT_TRUE(fs::exists(otherFiles[2])) << "the other copy's icon went";
    // That the entry exists is not enough: it is started as well, and no value is expected back.
    EXPECT_EQ(launchAsTheDesktopWould(otherFiles[1]), std::nullopt);
}

// A copy for everyone whose parent folder, like the folder of its entry, cannot be written.
// Deleting a name needs write permission on the folder that holds it, so the copy and the entry
// cannot be removed directly, while the icon and the caches still can.
class UnremovableCopy : public Uninstaller {
protected:
    void SetUp() override
    {
        Uninstaller::SetUp();
        // The install has to come before the folders are locked, or it could not write into them
        // itself.
        installed = install(systemApplications() / "Demo.app", PIDesktopScope::System);
        applications = std::make_unique<UnwritableFolder>(systemApplications());
        entries = std::make_unique<UnwritableFolder>(systemData() / "applications");
        // Permissions do not stop every user; root, for one, would remove the copy directly and
        // never need the launcher.
        if (!applications->holds() || !entries->holds()) {
            GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
        }
    }
    void TearDown() override
    {
        // The folders become writable again before the temporary folder is deleted. This also runs
        // after a skip in SetUp.
        entries.reset();
        applications.reset();
        Uninstaller::TearDown();
    }

    // A launcher that plays the administrator (or refuses), noting what it was asked to run.
    void useLauncher(bool grants)
    {
        // The granting script unlocks both folders, runs its arguments as a command and locks the
        // folders again. It keeps the command's status in a variable, because the lock commands
        // would overwrite it.
        const std::string lift = applications->liftCommand() + "\n" + entries->liftCommand() + "\n";
        const std::string restore = applications->restoreCommand() + "\n" + entries->restoreCommand() + "\n";
        // Each call appends one line with its arguments joined by spaces, so two launches would
        // leave two lines. The refusing script notes the call too, but exits without running the
        // command.
        writeScript(folder / "launcher", "printf '%s\\n' \"$*\" >> '" + (folder / "launcher.txt").string() + "'\n" +
                                             (grants ? lift + "\"$@\"\nstatus=$?\n" + restore + "exit $status\n"
                                                     : std::string("exit 126\n")));
        environment.set("PI_PRIVILEGED_LAUNCHER", (folder / "launcher").string());
    }

    std::vector<fs::path> installed;
    // Pointers, because the locks can be made only after the install and must be lifted at a set
    // moment.
    std::unique_ptr<UnwritableFolder> applications;
    std::unique_ptr<UnwritableFolder> entries;
};

TEST_F(UnremovableCopy, GoesThroughThePrivilegedLauncherWithWhatElseNeedsItInOneStep)
{
    useLauncher(true);
    const auto result = uninstall(installed[0]);
    EXPECT_EQ(result.outcome, PIUninstallOutcome::Removed) << result.reason;
    EXPECT_EQ(result.removed, installed);
    for (const auto& item : installed) {
        EXPECT_FALSE(fs::exists(item)) << item;
    }
    // One line means one launch. It names the copy and its entry only; the icon and the caches are
    // removed without the launcher.
    EXPECT_EQ(readLines(folder / "launcher.txt"),
              std::vector<std::string>{"/bin/rm -rf " + installed[0].string() + " " + installed[1].string()});
}

TEST_F(UnremovableCopy, ThatTheLauncherCannotRemoveLeavesEverythingInPlace)
{
    useLauncher(false);
    const auto result = uninstall(installed[0]);
    EXPECT_EQ(result.outcome, PIUninstallOutcome::Refused);
    EXPECT_EQ(result.refusal, PIUninstallRefusal::RemovalFailed);
    // Only the copy is reported as left, yet everything else must stay too, so that a copy that
    // could not be removed keeps its entry and icon.
    EXPECT_EQ(result.left, std::vector<fs::path>{installed[0]});
    EXPECT_NE(result.reason.find("with administrator rights"), std::string::npos) << result.reason;
    for (const auto& item : installed) {
        EXPECT_TRUE(fs::exists(item)) << item;
    }

    // A relative path does not count as a launcher. This second attempt works on the same install,
    // which the first one had to leave whole.
    environment.set("PI_PRIVILEGED_LAUNCHER", "not/absolute");
    const auto unlaunched = uninstall(installed[0]);
    EXPECT_EQ(unlaunched.refusal, PIUninstallRefusal::RemovalFailed);
    EXPECT_NE(unlaunched.reason.find("no administrator launcher"), std::string::npos) << unlaunched.reason;
}

} // namespace
