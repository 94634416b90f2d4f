// The installation puts the product it installed into the desktop's menus: one valid entry
// that starts the installed copy, with its icon in the theme, for its user or for everyone by
// where the copy went; a reinstall replaces them and leaves other products' entries alone;
// an entry that cannot be written never fails the installation.

#include "ProductInstaller/Desktop/PIDesktopEntryFormat.h"
#include "ProductInstaller/Platform/UserAccount.h"
#include "tests/Desktop/DesktopTestSupport.h"
#include "tests/Workflow/WorkflowFixture.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace E = InstallationEvents;

namespace {

constexpr char demoIdentifier[] = "com.folvane.demo";

class DesktopOfInstallation : public WorkflowTest {
protected:
    fs::path userData() const { return folder / "home/.local/share"; }
    fs::path systemData() const { return folder / "usr/local/share"; }

    // The entry in the data folder is valid, starts the copy as a desktop would and names the
    // icon the theme there finds.
    void expectPublished(const fs::path& data, const fs::path& copy)
    {
        const fs::path entry = data / "applications" / (std::string(demoIdentifier) + ".desktop");
        ASSERT_TRUE(fs::exists(entry)) << entry;
        EXPECT_EQ(validationOf(entry), "");
        const auto keys = readDesktopEntry(entry);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->at("TryExec"), (copy / "Contents/MacOS/Demo").string());
        EXPECT_EQ(keys->at("Icon"), demoIdentifier);
        fs::remove(folder / "argv.json");
        EXPECT_EQ(launchAsTheDesktopWould(entry), std::nullopt) << readFile(entry);
        EXPECT_EQ(readFile(folder / "argv.json"), "[]\n") << "the installed copy did not start";
        EXPECT_EQ(themeIconFile(data / "icons", demoIdentifier, 256),
                  data / "icons/hicolor/256x256/apps/com.folvane.demo.png");
    }

    // Nothing of the product in the data folder's entries and icons.
    void expectNothingIn(const fs::path& data)
    {
        EXPECT_FALSE(fs::exists(data / "applications" / (std::string(demoIdentifier) + ".desktop"))) << data;
        EXPECT_FALSE(fs::exists(data / "icons/hicolor/256x256/apps/com.folvane.demo.png")) << data;
    }
};

struct ScopeCase {
    const char* who;
    uid_t user;
    bool forEveryone; // the copy goes into the system-wide folder, its entry into the system's data
};

class InstallationScope : public DesktopOfInstallation, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(InstallationScope, LeavesOneEntryThatStartsTheCopyWithItsIconBeforeTheLaunch)
{
    const ScopeCase& c = GetParam();
    const fs::path copy = (c.forEveryone ? systemApplications() : userApplications()) / "Demo.app";
    const fs::path data = c.forEveryone ? systemData() : userData();
    UserAccountTesting::setUserID(c.user);
    install();
    ASSERT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    ASSERT_TRUE(fs::is_regular_file(copy / "Contents/MacOS/Demo"));
    expectPublished(data, copy);
    expectNothingIn(c.forEveryone ? userData() : systemData());
    EXPECT_TRUE(log.contains("Desktop entry written: " + (data / "applications/com.folvane.demo.desktop").string() +
                             " (icon " + (data / "icons/hicolor/256x256/apps/com.folvane.demo.png").string() + ")"));

    // Published once the copy is in place, before the product starts.
    std::vector<int> order;
    for (const auto& event : events()) {
        if (std::holds_alternative<E::Installed>(event)) {
            order.push_back(1);
        } else if (std::holds_alternative<E::PublishedOnDesktop>(event)) {
            order.push_back(2);
        } else if (std::holds_alternative<E::Launched>(event)) {
            order.push_back(3);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Scopes, InstallationScope,
                         ::testing::Values(ScopeCase{"RootForEveryone", 0, true},
                                           ScopeCase{"NormalUserForThemself", 1000, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.who); });

TEST_F(DesktopOfInstallation, ANumberedCopyBesideAnOlderOneIsTheOneTheEntryStarts)
{
    placeDemoCopy(systemApplications() / "Demo.app", "0.9");
    install();
    ASSERT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    expectPublished(systemData(), systemApplications() / "Demo (1).app");
}

TEST_F(DesktopOfInstallation, AReinstallReplacesEntryAndIconAndLeavesOtherProductsAlone)
{
    const fs::path installed = systemApplications() / "Demo.app";
    placeDemoCopy(installed, "1.2.0");
    // What an earlier installation left: an entry of its own and an icon of another size;
    // and another product's entry and icon.
    const fs::path entry = systemData() / "applications/com.folvane.demo.desktop";
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Old Demo\nExec=/nowhere/Demo\n");
    const fs::path oldIcon = systemData() / "icons/hicolor/48x48/apps/com.folvane.demo.png";
    writeFile(oldIcon, pngPicture(48, 48));
    const fs::path otherEntry = systemData() / "applications/org.example.other.desktop";
    const std::string otherText = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true\n";
    writeFile(otherEntry, otherText);
    const fs::path otherIcon = systemData() / "icons/hicolor/48x48/apps/org.example.other.png";
    const std::string otherPicture = pngPicture(48, 48);
    writeFile(otherIcon, otherPicture);

    frontEnd.answer(std::vector{InstalledCopyAnswer::Reinstall});
    install();
    ASSERT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    expectPublished(systemData(), installed);
    EXPECT_EQ(readDesktopEntry(entry)->at("Name"), "Demo");
    EXPECT_FALSE(fs::exists(oldIcon)) << "the icon of the earlier installation stays";
    EXPECT_EQ(readFile(otherEntry), otherText);
    EXPECT_EQ(readFile(otherIcon), otherPicture);
}

TEST_F(DesktopOfInstallation, AnEntryThatCannotBeWrittenIsLoggedAndTheProductStillStarts)
{
    // The applications folder of entries is a file: no entry can go there.
    fs::remove_all(systemData() / "applications");
    writeFile(systemData() / "applications", "not a folder");
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
    const auto published = eventsOf<E::PublishedOnDesktop>();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].publication.published);
    int lines = 0;
    for (const auto& line : log.lines()) {
        if (line.starts_with("No desktop entry for " + (systemApplications() / "Demo.app").string() + ": ")) {
            ++lines;
        }
    }
    EXPECT_EQ(lines, 1) << "one plain line says why";
}

TEST_F(DesktopOfInstallation, TheMenusUninstallAsksFirstThenRemovesAndSaysWhatWent)
{
    using Q = RecordingFrontEnd::Question;
    install();
    ASSERT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_TRUE(frontEnd.uninstallEnabled) << "enabled again once the installation ended";
    const fs::path copy = systemApplications() / "Demo.app";
    const fs::path entry = systemData() / "applications/com.folvane.demo.desktop";

    // Cancel (what Escape answers) keeps everything.
    frontEnd.answer(std::vector{UninstallAnswer::Cancel});
    controller->clickUninstallMenuItem();
    runUntil([&] { return frontEnd.pending == nullptr; }, "the confirmation to be answered");
    ASSERT_EQ(frontEnd.questions(), std::vector<Q>{Q::Uninstall});
    EXPECT_EQ(frontEnd.dialogs[0].title, "Uninstall Demo?");
    EXPECT_EQ(frontEnd.dialogs[0].buttons, (std::vector<std::string>{"Uninstall", "Cancel"}));
    EXPECT_TRUE(frontEnd.pending == nullptr);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(entry));

    // Uninstall removes, and the window says what went.
    frontEnd.answer(std::vector{UninstallAnswer::Uninstall});
    controller->clickUninstallMenuItem();
    runUntil([&] { return frontEnd.questions().size() == 3; }, "what was removed to be shown");
    EXPECT_EQ(frontEnd.questions(), (std::vector<Q>{Q::Uninstall, Q::Uninstall, Q::Uninstalled}));
    const auto& said = frontEnd.dialogs.back();
    EXPECT_EQ(said.title, "Demo was uninstalled.");
    EXPECT_NE(said.message.find("Removed " + copy.string()), std::string::npos) << said.message;
    EXPECT_NE(said.message.find("Removed " + entry.string()), std::string::npos) << said.message;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(systemData() / "icons/hicolor/256x256/apps/com.folvane.demo.png"));
    EXPECT_TRUE(frontEnd.uninstallEnabled);
    EXPECT_EQ(controller->foundApplication(), std::nullopt) << "nothing installed any more";
}

TEST_F(DesktopOfInstallation, TheMenusUninstallIsDisabledWhileAnInstallationRuns)
{
    makeController();
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    runUntil([&] { return controller->isInstalling(); }, "the installation to begin");
    runUntil([&] { return !frontEnd.uninstallEnabled || !controller->isInstalling(); }, "the menu item to be disabled");
    if (controller->isInstalling()) {
        EXPECT_FALSE(frontEnd.uninstallEnabled);
        controller->clickUninstallMenuItem(); // as a keyboard shortcut would, past the menu
        EXPECT_TRUE(frontEnd.dialogs.empty()) << "nothing asked while installing";
    }
    runUntil([&] { return !ends.empty() && !controller->isWorking(); }, "the end of the installation");
    EXPECT_TRUE(frontEnd.uninstallEnabled);
}

} // namespace
