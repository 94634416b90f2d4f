/*
 * Checks that unpacking an archive stays inside its destination and fails clearly when the disk is
 * full. The first tests call the path checks directly: one cleans or refuses an entry name, the
 * other looks for a symbolic link on the way to it. The next ones build small tar files in a
 * temporary folder, extract them in this process through extractTar() and compare the resulting
 * tree, modes and link counts. The last one runs the separate tools against a small mounted disk
 * and checks their exit status and message.
 */
#include "Support/ToolExitStatus.h"
#include "tests/TestSupport/SmallDisk.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/tools/ToolsTestSupport.h"
#include "tools/Common/ArchiveExtraction.h"

#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Empty parts and "." parts are dropped, so "./Demo.app//Contents/./MacOS/" becomes
// "Demo.app/Contents/MacOS". A name with nothing left, such as "./", gives an empty string, which
// is not a refusal; nullopt is. Only a whole ".." part refuses, so "..name/x.." passes, while
// "a/../b" is refused although it would end up inside.
TEST(ContainedEntryPath, KeepsNamesInsideAndRefusesNamesThatClimbOut)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Demo.app/Contents/Info.plist", "Demo.app/Contents/Info.plist"},
        {"./Demo.app//Contents/./MacOS/", "Demo.app/Contents/MacOS"},
        {"Demo.app/", "Demo.app"},
        {".", ""},
        {"./", ""},
        {"..name/x..", "..name/x.."},
        {"...", "..."},
        {"../evil", std::nullopt},
        {"a/../b", std::nullopt},
        {"a/..", std::nullopt},
        {"..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"//x", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(containedEntryPath(name), expected) << name;
    }
}

TEST(SymbolicLinkInPath, FindsALinkAmongTheParentFolders)
{
    TemporaryDirectory root("links");
    std::filesystem::create_directories(root / "real/deeper");
    // The target is relative and is resolved from the folder holding the link, so link leads to
    // root/real.
    std::filesystem::create_directory_symlink("real", root / "link");

    EXPECT_EQ(symbolicLinkInPath(root.path(), "real/deeper/file"), "");
    // Parts that do not exist yet are no obstacle: extraction may still have to create them.
    EXPECT_EQ(symbolicLinkInPath(root.path(), "not/there/yet"), "");
    // The last part may be a link: the entry replaces it.
    EXPECT_EQ(symbolicLinkInPath(root.path(), "link"), "");
    EXPECT_EQ(symbolicLinkInPath(root.path(), "link/file"), "link is a symbolic link");
}

// Gives the message of the extraction, empty on success. A tar that cannot be opened gives a text
// of its own, so it satisfies neither a test expecting success nor one searching for a particular
// reason.
std::string extractTar(const std::filesystem::path& tar, const std::filesystem::path& destination)
{
    ArchiveReader reader(archive_read_new());
    // Only the tar format is enabled, so a fixture written in another format fails at opening.
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), tar.c_str(), 10240) != ARCHIVE_OK) {
        return "cannot open";
    }
    return extractEntries(reader.get(), destination).message;
}

TEST(ExtractEntries, WritesHardLinksInsideAndDropsSpecialPermissionBits)
{
    TemporaryDirectory root("extract");
    // 06755 is 0755 plus the set-user-ID and set-group-ID bits, and 01777 is 0777 plus the sticky
    // bit; the listing below shows what remains. The locked folder has no write permission and
    // comes before the file in it, so its mode can be applied only after that file is written.
    writeArchive(root / "a.tar", FixtureFormat::Tar,
                 {fileItem("tool", "binary", 06755), hardlinkItem("same", "tool"), folderItem("shared", 01777),
                  folderItem("locked", 0500), fileItem("locked/inside", "x", 0400)});
    std::filesystem::create_directory(root / "dest");

    EXPECT_EQ(extractTar(root / "a.tar", root / "dest"), "");

    EXPECT_EQ(treeListing(root / "dest"),
              (std::vector<std::string>{"locked folder 0500", "locked/inside file 0400", "same file 0755",
                                        "shared folder 0777", "tool file 0755"}));
    struct stat tool {
    }, same{};
    ASSERT_EQ(::stat((root / "dest/tool").c_str(), &tool), 0);
    ASSERT_EQ(::stat((root / "dest/same").c_str(), &same), 0);
    // One inode number under both names proves a real hard link; a copy would give the same
    // listing.
    EXPECT_EQ(tool.st_ino, same.st_ino);
}

TEST(ExtractEntries, RefusesHardLinksAndKindsThatDoNotBelong)
{
    struct Case {
        const char* name;
        std::vector<ArchiveItem> items;
        const char* reason;
    };
    const Case cases[] = {
        {"hard link out of the destination", {hardlinkItem("grab", "../outside/secret")}, "outside"},
        {"hard link to an absolute path", {hardlinkItem("grab", "@SECRET")}, "outside"},
        {"hard link through a link",
         {symlinkItem("link", "../outside"), hardlinkItem("grab", "link/secret")},
         "symbolic link"},
        {"named pipe", {fifoItem("pipe")}, "unsupported"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("extract");
        writeFile(root / "outside/secret", "secret");
        // The table is const and the secret's absolute path is known only once the temporary
        // folder exists, so the placeholder is replaced in a copy.
        auto items = testCase.items;
        for (auto& item : items) {
            if (item.contents == "@SECRET") {
                item.contents = (root / "outside/secret").string();
            }
        }
        writeArchive(root / "a.tar", FixtureFormat::Tar, items);
        std::filesystem::create_directory(root / "dest");

        auto failure = extractTar(root / "a.tar", root / "dest");

        EXPECT_NE(failure.find(testCase.reason), std::string::npos) << failure;
        EXPECT_FALSE(existsAtAll(root / "dest/grab"));
        EXPECT_FALSE(existsAtAll(root / "dest/pipe"));
        // A hard link made under whatever name would raise this count to 2, even if the checks on
        // grab and pipe missed it.
        EXPECT_EQ(std::filesystem::hard_link_count(root / "outside/secret"), 1u);
    }
}

TEST(ExtractEntries, FolderModesNeverReachThroughALinkThatTookTheFolderPlace)
{
    // Folder modes are applied at the end; by then a later entry may have put a link where the
    // folder was. Whether such an archive is refused or not, what the link points at keeps its
    // mode.
    const std::pair<const char*, std::vector<ArchiveItem>> cases[] = {
        {"the folder", {folderItem("a", 0777), symlinkItem("a", "@OUTSIDE")}},
        {"its parent", {folderItem("c/b", 0700), symlinkItem("c", "@OUTSIDE")}},
    };
    for (const auto& [name, caseItems] : cases) {
        SCOPED_TRACE(name);
        TemporaryDirectory root("extract");
        const auto outside = root / "outside";
        std::filesystem::create_directories(outside / "b");
        // Set explicitly because the umask decides the modes of newly created folders. Followed
        // through the link, the first case would turn 0755 into 0777 and the second would turn
        // 0750 into 0700, so both would show.
        std::filesystem::permissions(outside, std::filesystem::perms(0755));
        std::filesystem::permissions(outside / "b", std::filesystem::perms(0750));
        auto items = caseItems;
        for (auto& item : items) {
            if (item.contents == "@OUTSIDE") {
                item.contents = outside.string();
            }
        }
        writeArchive(root / "a.tar", FixtureFormat::Tar, items);
        std::filesystem::create_directory(root / "dest");

        // The message is dropped on purpose: refusal and success are equally acceptable here.
        extractTar(root / "a.tar", root / "dest");

        EXPECT_EQ(treeListing(outside), std::vector<std::string>{"b folder 0750"});
        struct stat status {};
        ASSERT_EQ(::stat(outside.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u);
    }
}

TEST(ExtractEntries, ReturnsToTheFolderItWasIn)
{
    TemporaryDirectory root("extract");
    writeArchive(root / "a.tar", FixtureFormat::Tar, {fileItem("f", "x")});
    std::filesystem::create_directory(root / "dest");
    // The working directory belongs to the whole process, so a change left behind would redirect
    // relative paths used later by other tests.
    const auto before = std::filesystem::current_path();

    EXPECT_EQ(extractTar(root / "a.tar", root / "dest"), "");
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// Each tool that extracts onto a disk without room for it fails, with the status that tells a
// full disk and one line saying so (the disk writer only warns of a write that failed; taken
// for a warning, a short file was extracted as if whole).
TEST(ExtractionTools, AFullDiskEndsWithItsOwnStatus)
{
    // 1 MiB, four times the 256 KiB disk made below, so the file cannot fit.
    const std::string noise = incompressibleBytes(1 << 20);
    const std::vector<ArchiveItem> items = {folderItem("Demo.app"), fileItem("Demo.app/noise.bin", noise)};
    struct Case {
        const char* tool;
        FixtureFormat format;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        std::vector<std::string> (*arguments)(const std::filesystem::path& archive, const std::filesystem::path& out);
    };
    const Case cases[] = {
        {"ditto", FixtureFormat::Zip,
         [](const std::filesystem::path& archive, const std::filesystem::path& out) {
             return std::vector<std::string>{"-x", "-k", archive.string(), out.string()};
         }},
        {"pkgutil", FixtureFormat::Xar,
         [](const std::filesystem::path& archive, const std::filesystem::path& out) {
             return std::vector<std::string>{"--expand", archive.string(), out.string()};
         }},
        {"hdiutil", FixtureFormat::Iso9660,
         [](const std::filesystem::path& archive, const std::filesystem::path& out) {
             return std::vector<std::string>{"attach", archive.string(), "-mountpoint", out.string()};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        TemporaryDirectory root("full");
        writeArchive(root / "archive", c.format, items);
        // The disk is mounted inside the temporary folder, but the archive was written beside it.
        // Only the output, which goes below disk, can run out of room.
        SmallDisk disk(root / "disk", 256 << 10);
        if (!disk.mounted()) {
            // Skipping leaves the whole test, so the remaining tools are not tried either.
            GTEST_SKIP() << "no small disk here (" << disk.failure() << ")";
        }

        auto run = runTool(c.tool, c.arguments(root / "archive", root / "disk/out"));

        EXPECT_EQ(run.status, ToolExitStatus::noSpace) << run.output;
        EXPECT_TRUE(run.output.starts_with(std::string(c.tool) + ": ")) << run.output;
        // The first line break must be the last character, which means exactly one line. With
        // empty output both sides would be npos and agree; the check of the prefix above catches
        // that case.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
}

} // namespace
