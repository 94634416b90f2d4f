// The installed product on the desktop: its entry starts it as a desktop starts it, its icon
// is where the icon theme looks, a reinstall replaces both and nothing else is touched.

#include "ProductInstaller/Desktop/PIDesktopEntryFormat.h"
#include "ProductInstaller/Desktop/PIDesktopPublisher.h"
#include "Support/StandardFolders.h"
#include "tests/Desktop/DesktopTestSupport.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The identifier names both the entry's file, with .desktop added, and the icon in the theme, so
// the Icon key must equal it.
constexpr char demoIdentifier[] = "com.folvane.demo";

// Gives each test a temporary folder holding the home, opt and usr/local/share folders that the
// tests look into. expectOnTheDesktop gathers the checks that a finished publication must pass.
class DesktopPublisher : public ::testing::Test {
protected:
    void SetUp() override { isolateInstallerRoot(folder.path(), environment); }

    fs::path userApplications() const { return folder / "home/Applications"; }
    fs::path systemApplications() const { return folder / "opt"; }

    // The entry is valid, a desktop starts the copy with it (without arguments), and the
    // icon theme finds its icon.
    void expectOnTheDesktop(const PIDesktopPublication& publication, const fs::path& copy)
    {
        // An ASSERT in a helper leaves only the helper, so the calling test goes on with its own
        // checks after a failure here.
        ASSERT_TRUE(publication.published) << publication.problem;
        EXPECT_EQ(validationOf(publication.entryFile), "");
        const auto keys = readDesktopEntry(publication.entryFile);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->at("TryExec"), (copy / "Contents/MacOS/Demo").string());

        // Demo leaves its arguments in argv.json. Removing the file first keeps one from an
        // earlier launch from passing as proof of this one.
        fs::remove(folder / "argv.json");
        EXPECT_EQ(launchAsTheDesktopWould(publication.entryFile), std::nullopt) << readFile(publication.entryFile);
        EXPECT_TRUE(fs::exists(folder / "argv.json")) << "the installed copy did not start";
        // The EXPECT above does not stop the helper, so the file is read only if it is there. An
        // empty list means that the entry passed no arguments.
        if (fs::exists(folder / "argv.json")) {
            EXPECT_EQ(readFile(folder / "argv.json"), "[]\n");
        }

        ASSERT_TRUE(publication.iconFile) << publication.iconProblem;
        EXPECT_EQ(keys->at("Icon"), demoIdentifier);
        // Takes the scope that was really used, not the one asked for, since a publication for
        // everyone can end up in the user's folders.
        const fs::path themes = desktopFolders(publication.scope).icons;
        // A single picture is installed, and the theme must give that same file for small and
        // large sizes alike.
        for (int size : {16, 48, 256}) {
            EXPECT_EQ(themeIconFile(themes, demoIdentifier, size), publication.iconFile) << size;
        }
    }

    TemporaryDirectory folder{"desktop"};
    // Declared after folder and therefore destroyed before it, while the folder still exists.
    ScopedEnvironment environment;
};

TEST_F(DesktopPublisher, ForItsUserAndForEveryoneTheEntryStartsTheCopyAndShowsItsIcon)
{
    struct Case {
        fs::path copy;
        PIDesktopScope scope;
        fs::path data; // where entries and icons of the scope lie
    };
    // The same application is published from both places; the location of the copy decides the
    // scope, and the scope decides the folder for entry and icon.
    for (const Case& c :
         {Case{userApplications() / "Demo.app", PIDesktopScope::User, folder / "home/.local/share"},
          Case{systemApplications() / "Demo.app", PIDesktopScope::System, folder / "usr/local/share"}}) {
        SCOPED_TRACE(c.copy);
        copyDemoApplication(c.copy);
        // The scope derived from the path must match the one that the case then passes on.
        EXPECT_EQ(desktopScopeOfCopy(c.copy), c.scope);

        const auto publication = publishOnDesktop(c.copy, c.scope);
        EXPECT_EQ(publication.scope, c.scope);
        EXPECT_EQ(publication.entryFile, c.data / "applications/com.folvane.demo.desktop");
        EXPECT_EQ(publication.iconFile, c.data / "icons/hicolor/256x256/apps/com.folvane.demo.png");
        EXPECT_EQ(publication.iconProblem, "");
        expectOnTheDesktop(publication, c.copy);
        // The icon is copied byte for byte, not drawn anew.
        EXPECT_EQ(readFile(*publication.iconFile), readFile(c.copy / "Contents/Resources/Demo.png"));
        EXPECT_EQ(modeOf(publication.entryFile), 0644u);

        const auto keys = readDesktopEntry(publication.entryFile);
        ASSERT_TRUE(keys);
        // Only these keys are compared, so other keys in the entry do not fail the test.
        const std::map<std::string, std::string> expected = {{"Type", "Application"},
                                                             {"Name", "Demo"},
                                                             {"Categories", "Utility;"},
                                                             {"StartupWMClass", "Demo"}};
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(keys->at(key), value) << key;
        }
    }
}

// With a umask of 077, files asked for as 0644 would come out as 0600 and folders asked for as
// 0755 as 0700, closed to other users. The publisher must reach the full modes all the same.
TEST_F(DesktopPublisher, WhatIsWrittenForEveryoneIsReadableByEveryoneWhateverTheUmask)
{
    const fs::path copy = systemApplications() / "Demo.app";
    copyDemoApplication(copy);
    // The umask belongs to the whole process, so it is put back right after the call and before
    // the first ASSERT, which could leave the test early.
    const mode_t previous = ::umask(077);
    const auto publication = publishOnDesktop(copy, PIDesktopScope::System);
    ::umask(previous);
    ASSERT_TRUE(publication.published) << publication.problem;
    ASSERT_TRUE(publication.iconFile) << publication.iconProblem;
    EXPECT_EQ(modeOf(publication.entryFile), 0644u);
    EXPECT_EQ(modeOf(*publication.iconFile), 0644u);
    // The folders made on the way count too: one closed folder above the icon would hide it from
    // other users.
    for (const fs::path& made : {folder / "usr/local/share/applications", folder / "usr/local/share/icons",
                                 folder / "usr/local/share/icons/hicolor/256x256/apps"}) {
        EXPECT_EQ(modeOf(made), 0755u) << made;
    }
}

TEST_F(DesktopPublisher, PathsWithSpacesCountersQuotesAndPercentsStillStart)
{
    // The names cover spaces, parentheses, both kinds of quotes, a dollar sign, a backslash,
    // backticks, shell signs and non-Latin letters. In Demo %u.app an undoubled percent would be
    // read as a field code and dropped from the path.
    for (const char* relative : {"Demo (1).app", "My Apps/Demo Pro.app", "Odd \"q\" $HOME \\b `t` 's' #1 & ;.app",
                                 "100% sure/Demo %u.app", "应用/演示.app"}) {
        SCOPED_TRACE(relative);
        const fs::path copy = userApplications() / relative;
        copyDemoApplication(copy);
        expectOnTheDesktop(publishOnDesktop(copy, PIDesktopScope::User), copy);
        // All these copies share one identifier, so each publication replaces the entry before it.
        // With the earlier copy gone, an entry that still pointed to it could not start.
        fs::remove_all(copy);
    }
}

// Publishes one copy, then a changed second copy with the same identifier, and compares the
// folders with what lay there before.
TEST_F(DesktopPublisher, AReinstallReplacesEntryAndIconAndLeavesEverythingElseAlone)
{
    const fs::path entries = folder / "home/.local/share/applications";
    const fs::path hicolor = folder / "home/.local/share/icons/hicolor";
    // Besides another application's files there are two whose names begin with the product's own
    // identifier. A cleanup that matched by prefix would delete them.
    const std::map<fs::path, std::string> others = {
        {entries / "org.other.app.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n"},
        {entries / "com.folvane.demo.helper.desktop",
         "[Desktop Entry]\nType=Application\nName=Helper\nExec=/bin/true\n"},
        {hicolor / "256x256/apps/org.other.app.png", pngPicture(256, 256)},
        {hicolor / "512x512/apps/com.folvane.demo.helper.png", pngPicture(512, 512)},
    };
    for (const auto& [file, contents] : others) {
        writeFile(file, contents);
    }
    const fs::path first = userApplications() / "Demo.app";
    copyDemoApplication(first);
    ASSERT_TRUE(publishOnDesktop(first, PIDesktopScope::User).published);

    // The newer version lies beside the older one, with another name and a larger icon.
    const fs::path second = userApplications() / "Demo (1).app";
    copyDemoApplication(second);
    const std::string larger = pngPicture(512, 512);
    writeFile(second / "Contents/Resources/Demo.png", larger);
    // The lambda reads Info.plist completely before writeFile is entered, so the file can be its
    // own source. If the old text is missing, find returns npos and replace throws, which ends the
    // test instead of leaving the name unchanged unnoticed.
    writeFile(second / "Contents/Info.plist", [&] {
        std::string info = readFile(second / "Contents/Info.plist");
        const std::string old = "<key>CFBundleDisplayName</key>\n\t<string>Demo</string>";
        const auto at = info.find(old);
        EXPECT_NE(at, std::string::npos);
        return info.replace(at, old.size(), "<key>CFBundleDisplayName</key>\n\t<string>Demo Two</string>");
    }());

    const auto publication = publishOnDesktop(second, PIDesktopScope::User);
    expectOnTheDesktop(publication, second);
    EXPECT_EQ(readDesktopEntry(publication.entryFile)->at("Name"), "Demo Two");
    // The folder follows the size of the picture: 512 pixels go to 512x512, where the first icon
    // went to 256x256.
    EXPECT_EQ(publication.iconFile, hicolor / "512x512/apps/com.folvane.demo.png");
    EXPECT_EQ(readFile(*publication.iconFile), larger);
    // The new icon lies in another folder and so does not overwrite the old one; the publisher has
    // to remove that itself, or the theme could still show it at some sizes.
    EXPECT_FALSE(fs::exists(hicolor / "256x256/apps/com.folvane.demo.png")) << "the older icon stayed";
    for (const auto& [file, contents] : others) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(readFile(file), contents) << file;
    }
}

// A missing or unusable icon is reported in iconProblem and does not stop the entry from being
// published.
TEST_F(DesktopPublisher, AProductWithoutAUsableIconGetsAnEntryWithoutOne)
{
    const fs::path hicolor = folder / "home/.local/share/icons/hicolor";
    const fs::path copy = userApplications() / "Demo.app";
    copyDemoApplication(copy);
    // Starts with a working icon, so that there is an older one to clear away later.
    ASSERT_TRUE(publishOnDesktop(copy, PIDesktopScope::User).iconFile);

    // Reinstalled in a version whose icon cannot stand in the theme, and then in one without.
    writeFile(copy / "Contents/Resources/Demo.png", pngPicture(256, 200));
    auto publication = publishOnDesktop(copy, PIDesktopScope::User);
    ASSERT_TRUE(publication.published) << publication.problem;
    EXPECT_FALSE(publication.iconFile);
    // The picture of 256 by 200 pixels is turned down for its shape, and the reason must say so.
    EXPECT_NE(publication.iconProblem.find("not square"), std::string::npos) << publication.iconProblem;
    EXPECT_EQ(validationOf(publication.entryFile), "");
    // The key is left out entirely, so the entry does not point to an icon that was just removed.
    EXPECT_FALSE(readDesktopEntry(publication.entryFile)->contains("Icon"));
    EXPECT_FALSE(fs::exists(hicolor / "256x256/apps/com.folvane.demo.png")) << "the older icon stayed";

    fs::remove(copy / "Contents/Resources/Demo.png");
    // Now the file is gone while Info.plist still names it. That is a problem to report, but the
    // entry must still start the copy.
    publication = publishOnDesktop(copy, PIDesktopScope::User);
    EXPECT_NE(publication.iconProblem, "") << "the bundle still names its icon";
    EXPECT_EQ(launchAsTheDesktopWould(publication.entryFile), std::nullopt);
}

TEST_F(DesktopPublisher, ACopyForEveryoneIsPublishedForThisUserWhenTheSystemFolderIsClosedToIt)
{
    // Closes the shared data folder before anything is published, so the publisher cannot create
    // its subfolders there.
    const UnwritableFolder closed(folder / "usr/local/share");
    // Permissions do not bind some users, root among them. The test is skipped then, since the
    // fallback would not happen.
    if (!closed.holds()) {
        GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
    }
    const fs::path copy = systemApplications() / "Demo.app";
    copyDemoApplication(copy);
    const auto publication = publishOnDesktop(copy, PIDesktopScope::System);
    // The result names the scope really used. The copy itself stays in opt; only its entry and
    // icon move to the user's folders.
    EXPECT_EQ(publication.scope, PIDesktopScope::User);
    EXPECT_EQ(publication.entryFile, folder / "home/.local/share/applications/com.folvane.demo.desktop");
    expectOnTheDesktop(publication, copy);
    EXPECT_FALSE(fs::exists(folder / "usr/local/share/applications"));
}

TEST_F(DesktopPublisher, AnIdentifierThatIsNoPlainFileNameIsRefused)
{
    // The identifier becomes a file name, so path separators, an empty name, a leading dot or
    // dash, a space and a newline are each refused.
    for (const char* identifier : {"../../evil", "com/evil", "", ".hidden", "-option", "with space", "a\nb"}) {
        SCOPED_TRACE(identifier);
        const fs::path copy = userApplications() / "Product.app";
        makeScriptApplication(copy, identifier);
        const auto publication = publishOnDesktop(copy, PIDesktopScope::User);
        EXPECT_FALSE(publication.published);
        EXPECT_NE(publication.problem.find("cannot name a desktop entry"), std::string::npos) << publication.problem;
        fs::remove_all(copy);
    }
    // Not even the folder for entries was made, so the refusal comes before anything is written.
    EXPECT_FALSE(fs::exists(folder / "home/.local/share/applications"));
    EXPECT_FALSE(fs::exists(folder / "home/evil.desktop"));
}

// Publishes three times: with the system's cache programs, with programs that fail and with none.
// The publication must succeed each time.
TEST_F(DesktopPublisher, TheDesktopsCachesAreRefreshedWhereTheirProgramsAreAndNeverDecide)
{
    const fs::path copy = userApplications() / "Demo.app";
    copyDemoApplication(copy);
    const fs::path data = folder / "home/.local/share";

    // The system's programs make their caches.
    ASSERT_TRUE(publishOnDesktop(copy, PIDesktopScope::User).published);
    // The cache is expected only where its program is installed, so the test also holds on systems
    // without it.
    if (fs::exists("/usr/bin/update-desktop-database")) {
        EXPECT_TRUE(fs::exists(data / "applications/mimeinfo.cache"));
    }
    if (fs::exists("/usr/bin/gtk-update-icon-cache")) {
        EXPECT_TRUE(fs::exists(data / "icons/hicolor/icon-theme.cache"));
    }

    // Programs that fail, and no programs at all, change nothing.
    const fs::path tools = folder / "tools";
    // These scripts add their arguments as one line to calls.txt and then fail with status 1.
    for (const char* program : {"update-desktop-database", "gtk-update-icon-cache"}) {
        writeScript(tools / program, "printf '%s\\n' \"$*\" >> '" + (folder / "calls.txt").string() + "'\nexit 1\n");
    }
    // The last argument lists the folders in which the cache programs are looked for.
    const auto failing = publishOnDesktop(copy, PIDesktopScope::User, {tools});
    EXPECT_TRUE(failing.published) << failing.problem;
    // Each program is called once, the one for entries first, and a failure of the first does not
    // keep the second from running.
    EXPECT_EQ(readLines(folder / "calls.txt"),
              (std::vector<std::string>{"-q " + (data / "applications").string(),
                                        "--quiet --force --ignore-theme-index " + (data / "icons/hicolor").string()}));
    // The folder does not exist, so no program is found there, and that must not count as a
    // failure either.
    const auto without = publishOnDesktop(copy, PIDesktopScope::User, {folder / "nowhere"});
    EXPECT_TRUE(without.published) << without.problem;
}

} // namespace
