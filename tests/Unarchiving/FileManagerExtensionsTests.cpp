/*
 * Exercises file helpers against the real file system: the search for an application at the top
 * level of a folder, the creation of temporary files under unused names, and the copying of files,
 * links and whole trees. A test lays out its input on disk, calls the helper, then reads names,
 * modes, link targets and contents back. The temporary-file tests work with fixed names directly
 * in StandardFolders::temporary(), so they remove their files by hand, and a leftover of the same
 * name would shift the numbers they expect. copyItem returns a value that is true on failure, so
 * EXPECT_FALSE around it means the copy succeeded.
 */
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Unarchiving/PIZip.h"
#include "Support/StandardFolders.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// One folder layout and the entry the search must return, relative to that folder; std::nullopt
// means that nothing may be found. The title becomes part of the test's name, so it must consist
// of letters and digits.
struct ApplicationCase {
    const char* title;
    std::vector<std::string> entries; // folders end with "/"; "name -> target" is a link
    std::optional<std::string> expected;
};

class FirstApplication : public ::testing::TestWithParam<ApplicationCase> {};

TEST_P(FirstApplication, LooksOnlyAtTheTopLevel)
{
    TemporaryDirectory folder("first-app");
    // Gives the link cases a real folder to lead to, so they are turned down for being links and
    // not for dangling. It lies one level down, where the search must not find it by itself.
    fs::create_directories(folder / "elsewhere/Signed.app/Contents");
    for (const auto& entry : GetParam().entries) {
        if (auto arrow = entry.find(" -> "); arrow != std::string::npos) {
            // For "Evil.app -> elsewhere/Signed.app" the arrow is at 8, so the link is named by
            // the first 8 characters and its target starts at 12. The target is relative and
            // resolves from the link's own folder.
            fs::create_symlink(entry.substr(arrow + 4), folder / entry.substr(0, arrow));
        } else if (entry.back() == '/') {
            fs::create_directories(folder / entry);
        } else {
            writeFile(folder / entry, "x");
        }
    }
    auto found = firstApplicationOfDirectoryAtPath(folder.path());
    if (GetParam().expected) {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, folder / *GetParam().expected);
    } else {
        // The streamed *found is evaluated only when the expectation fails, which is when there is
        // a value to print.
        EXPECT_FALSE(found.has_value()) << *found;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstApplication,
    ::testing::Values(
        ApplicationCase{"UpperCaseExtension", {"Demo.APP/", "notes.txt"}, "Demo.APP"},
        ApplicationCase{"OneFolderDeeperIgnored", {"Folder/Demo.app/"}, std::nullopt},
        // Only a real folder is an application: a file is none, and a link could
        // lead to a signed application anywhere on the machine.
        ApplicationCase{"AFileIsNone", {"Tool.app"}, std::nullopt},
        ApplicationCase{"ALinkIsNone", {"Evil.app -> elsewhere/Signed.app"}, std::nullopt},
        ApplicationCase{"ALinkIsPassedOver", {"Evil.app -> elsewhere/Signed.app", "Demo.app/"}, "Demo.app"},
        ApplicationCase{"DotAppAloneHasNoExtension", {".app/"}, std::nullopt},
        ApplicationCase{"OtherExtensions", {"Demo.apps/", "Demo.app.zip"}, std::nullopt},
        ApplicationCase{"Empty", {}, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

TEST(FirstApplication, FolderThatCannotBeListed)
{
    // A missing folder must give an empty result, not an exception.
    EXPECT_FALSE(firstApplicationOfDirectoryAtPath(StandardFolders::temporary() / "no-such-folder").has_value());
}

TEST(UniqueTempFile, CountsPastTakenNames)
{
    const fs::path folder = StandardFolders::temporary();
    const std::string name = "com.Installer.TempFile";
    // The bare name and the first numbered one are taken, so the count has to go on to " 2".
    writeFile(folder / name, "taken");
    writeFile(folder / (name + " 1"), "taken");

    auto made = PIZip::createUniqueTempFile(name);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, folder / (name + " 2"));
    EXPECT_TRUE(fs::is_regular_file(*made));
    EXPECT_EQ(fs::file_size(*made), 0u);
    // Only the owner may read or write the new file, whatever the folder around it allows.
    EXPECT_EQ(modeOf(*made), 0600u);
    EXPECT_EQ(readFile(folder / name), "taken");

    // The file made above now holds " 2", so creating it is what reserves the name, and the free
    // function continues the same count as the PIZip one.
    auto next = createUniqueTempFile(name);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, folder / (name + " 3"));
    for (const auto& path : {folder / name, folder / (name + " 1"), *made, *next}) {
        fs::remove(path);
    }
}

TEST(UniqueTempFile, NeverOpensAPlantedLink)
{
    const fs::path folder = StandardFolders::temporary();
    TemporaryDirectory elsewhere("elsewhere");
    const fs::path victim = elsewhere / "victim";
    // The link dangles. A check that follows links would call the name free, and a plain creating
    // open would then make the victim file at the far end.
    fs::create_symlink(victim, folder / "planted");

    auto made = createUniqueTempFile("planted");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, folder / "planted 1");
    EXPECT_FALSE(fs::exists(victim)) << "the link was followed";
    fs::remove(folder / "planted");
    fs::remove(*made);
}

TEST(UniqueTempFile, RefusesNamesThatAreNoFileName)
{
    EXPECT_FALSE(createUniqueTempFile("").has_value());
    // A name with a folder part would place the file outside the temporary folder.
    EXPECT_FALSE(createUniqueTempFile("../escape").has_value());
}

TEST(CopyItem, KeepsLinksModesAndReadOnlyFolders)
{
    TemporaryDirectory folder("copy");
    const fs::path source = folder / "Demo.app";
    makeApplication(source);
    fs::create_symlink("/nowhere/at/all", source / "Contents/dangling");
    // The file has to be written before its folder loses the write bit. The copy faces the same
    // order: fill the folder first, then set 0555.
    writeFile(source / "Contents/Locked/inside.txt", "locked");
    fs::permissions(source / "Contents/Locked", fs::perms(0555));

    const fs::path target = folder / "Copy.app";
    EXPECT_FALSE(copyItem(source, target));

    EXPECT_EQ(modeOf(target / "Contents/MacOS/Demo"), 0755u);
    EXPECT_EQ(modeOf(target / "Contents/Resources/readme.txt"), 0644u);
    EXPECT_EQ(modeOf(target / "Contents/Locked"), 0555u);
    EXPECT_EQ(readFile(target / "Contents/Locked/inside.txt"), "locked");
    ASSERT_TRUE(fs::is_symlink(target / "Contents/Resources/current.txt"));
    EXPECT_EQ(fs::read_symlink(target / "Contents/Resources/current.txt"), "readme.txt");
    ASSERT_TRUE(fs::is_symlink(target / "Contents/dangling"));
    EXPECT_EQ(fs::read_symlink(target / "Contents/dangling"), "/nowhere/at/all");
    EXPECT_EQ(fs::last_write_time(target / "Contents/MacOS/Demo"), fs::last_write_time(source / "Contents/MacOS/Demo"));
}

TEST(CopyItem, ALinkIsCopiedAsALink)
{
    TemporaryDirectory folder("copy-link");
    fs::create_directories(folder / "real");
    fs::create_symlink(folder / "real", folder / "Applications");
    // The source itself is a link to a folder here; following it would produce a folder instead of
    // a link.
    EXPECT_FALSE(copyItem(folder / "Applications", folder / "copied"));
    ASSERT_TRUE(fs::is_symlink(folder / "copied"));
    EXPECT_EQ(fs::read_symlink(folder / "copied"), folder / "real");
}

TEST(CopyItem, Failures)
{
    TemporaryDirectory folder("copy-fail");
    writeFile(folder / "file", "new");
    writeFile(folder / "existing", "old");
    EXPECT_TRUE(copyItem(folder / "file", folder / "existing")) << "an existing target is not overwritten";
    EXPECT_EQ(readFile(folder / "existing"), "old");
    EXPECT_TRUE(copyItem(folder / "missing", folder / "anything"));
    // Reading a pipe without a writer would block, so the copy has to refuse it by its type.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(copyItem(folder / "fifo", folder / "fifo-copy"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "fifo-copy")));

    // Half-way through a folder: nothing of the copy is left.
    writeFile(folder / "Demo.app/Contents/a.txt", "a");
    // With a regular file named on either side of the pipe, a walk by name in either direction has
    // already copied something when it meets the pipe, so the clean-up is tested and not just the
    // refusal.
    ASSERT_EQ(::mkfifo((folder / "Demo.app/Contents/pipe").c_str(), 0600), 0);
    writeFile(folder / "Demo.app/Contents/z.txt", "z");
    EXPECT_TRUE(copyItem(folder / "Demo.app", folder / "Half.app"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Half.app")));
}

} // namespace
