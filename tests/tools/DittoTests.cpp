/*
 * Runs the ditto tool on zip files and checks what it unpacks, what it refuses and how it reports
 * failure. Most tests build an archive in a temporary folder, call the ditto() helper with its
 * full set of options and compare the destination with bundleListing or with single files. The
 * table of failures calls runTool() itself, because its rows need other arguments and a single
 * line of output. The last tests use hostile archives: names leading outside, contents that expand
 * enormously and a link later replaced by a file.
 */
#include "Support/ToolExitStatus.h"
#include "tests/TestSupport/DecompressionBombs.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/tools/ToolsTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// No entry provides the A that Current points at, and System points at an absolute path. Both
// links must still come out exactly as archived, so extraction may not demand that a target exists
// or lies inside the bundle. Items without a mode are expected as 0644 for files and 0755 for
// folders.
const std::vector<ArchiveItem> bundleItems = {
    folderItem("Demo.app"),
    folderItem("Demo.app/Contents"),
    fileItem("Demo.app/Contents/Info.plist", "<plist/>\n"),
    folderItem("Demo.app/Contents/MacOS"),
    folderItem("Demo.app/Contents/Resources"),
    folderItem("Demo.app/Contents/Frameworks"),
    fileItem("Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho demo\n", 0755),
    fileItem("Demo.app/Contents/Resources/演示 notes.txt", "notes\n", 0600),
    folderItem("Demo.app/Contents/Private", 0700),
    symlinkItem("Demo.app/Contents/Frameworks/Current", "A"),
    symlinkItem("Demo.app/Contents/Frameworks/System", "/usr/lib"),
};

const std::vector<std::string> bundleListing = {
    "Demo.app folder 0755",
    "Demo.app/Contents folder 0755",
    "Demo.app/Contents/Frameworks folder 0755",
    "Demo.app/Contents/Frameworks/Current -> A",
    "Demo.app/Contents/Frameworks/System -> /usr/lib",
    "Demo.app/Contents/Info.plist file 0644",
    "Demo.app/Contents/MacOS folder 0755",
    "Demo.app/Contents/MacOS/Demo file 0755",
    "Demo.app/Contents/Private folder 0700",
    "Demo.app/Contents/Resources folder 0755",
    "Demo.app/Contents/Resources/演示 notes.txt file 0600",
};

ToolRun ditto(const std::filesystem::path& zip, const std::filesystem::path& destination)
{
    // -V makes the tool list entries even when it succeeds, so a test using this helper cannot
    // expect empty output or a single line.
    return runTool("ditto", {"-V", "-x", "-k", "--sequesterRsrc", "--rsrc", zip.string(), destination.string()});
}

TEST(Ditto, ExtractsIntoANewFolderKeepingModesAndLinksWithoutResourceForks)
{
    TemporaryDirectory root("ditto");
    auto items = bundleItems;
    // The __MACOSX tree holds resource forks. It is added only to the archive and not to
    // bundleListing, so extracting any of it makes the comparison fail.
    items.push_back(folderItem("__MACOSX"));
    items.push_back(fileItem("__MACOSX/Demo.app/Contents/MacOS/._Demo", "resource fork"));
    writeArchive(root / "Demo.zip", FixtureFormat::Zip, items);
    // Neither made nor the folder below it exists, so the tool has to create both levels.
    const auto destination = root.path() / "made" / "on demand";

    auto run = ditto(root / "Demo.zip", destination);

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(treeListing(destination), bundleListing);
    EXPECT_EQ(readFile(destination / "Demo.app/Contents/MacOS/Demo"), "#!/bin/sh\necho demo\n");
    // -V lists each entry on standard error.
    EXPECT_NE(run.output.find("Demo.app/Contents/MacOS/Demo"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Demo.app/Contents/Frameworks/System"), std::string::npos) << run.output;
}

TEST(Ditto, PathsWithQuotesSpacesAndSemicolonsArePlainArguments)
{
    TemporaryDirectory root("ditto");
    // If a shell ever took these paths apart, the quotes, spaces and semicolons would split them
    // into several words or commands, and the listing would not appear under the expected name.
    const auto folder = root.path() / "it's a; \"test\"";
    std::filesystem::create_directories(folder);
    writeArchive(folder / "Demo 1;.zip", FixtureFormat::Zip, bundleItems);

    auto run = ditto(folder / "Demo 1;.zip", folder / "out 'here'; rm -rf x");

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(treeListing(folder / "out 'here'; rm -rf x"), bundleListing);
}

TEST(Ditto, ReplacesFilesThatAreAlreadyThere)
{
    TemporaryDirectory root("ditto");
    writeArchive(root / "Demo.zip", FixtureFormat::Zip, bundleItems);
    // The old text is longer than the new one, so overwriting in place without cutting the file
    // would leave its tail behind.
    writeFile(root / "out/Demo.app/Contents/Info.plist", "old contents, longer than the new ones\n");

    auto run = ditto(root / "Demo.zip", root / "out");

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readFile(root / "out/Demo.app/Contents/Info.plist"), "<plist/>\n");
}

struct FailureCase {
    const char* name;
    // Prepares the input inside the given folder and returns the command line, so a row holds both
    // its fixture and its arguments.
    std::function<std::vector<std::string>(const TemporaryDirectory&)> arguments;
    int status = 1; // a file that is no zip at all says so by its own status
};

TEST(Ditto, FailsWithOneLineOnBadInput)
{
    const FailureCase cases[] = {
        {"not an archive",
         [](const TemporaryDirectory& root) {
             writeFile(root / "bad.zip", "this is no zip archive at all\n");
             return std::vector<std::string>{"-x", "-k", (root / "bad.zip").string(), (root / "out").string()};
         },
         ToolExitStatus::notAnArchive},
        {"truncated archive",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "cut.zip", FixtureFormat::Zip,
                          {fileItem("big.bin", std::string(200000, 'x') + std::string(5000, 'y'))});
             // Half of the file still begins like a zip entry, but the directory at the end of a
             // zip is lost. That makes it a damaged zip with the default status 1, unlike the text
             // file in the row above.
             std::filesystem::resize_file(root / "cut.zip", std::filesystem::file_size(root / "cut.zip") / 2);
             return std::vector<std::string>{"-x", "-k", (root / "cut.zip").string(), (root / "out").string()};
         }},
        {"contents that do not match their checksum",
         [](const TemporaryDirectory& root) {
             // Stored without compression, so the contents appear literally in the archive and can
             // be patched.
             writeArchive(root / "crc.zip", FixtureFormat::ZipStored,
                          {fileItem("Demo.app/Contents/MacOS/Demo", "ORIGINAL-CONTENTS", 0755)});
             // Both texts are 17 characters long, so sizes and offsets in the archive stay right
             // and only the checksum disagrees. The result of 1 confirms that the text was found
             // and replaced once.
             EXPECT_EQ(patchBytes(root / "crc.zip", "ORIGINAL-CONTENTS", "DAMAGED!-CONTENTS"), 1);
             return std::vector<std::string>{"-x", "-k", (root / "crc.zip").string(), (root / "out").string()};
         }},
        {"missing archive",
         [](const TemporaryDirectory& root) {
             return std::vector<std::string>{"-x", "-k", (root / "none.zip").string(), (root / "out").string()};
         }},
        {"destination is a file",
         [](const TemporaryDirectory& root) {
             // The archive is valid, so only the existing file in the place of the destination can
             // cause the failure.
             writeArchive(root / "Demo.zip", FixtureFormat::Zip, bundleItems);
             writeFile(root / "file", "x");
             return std::vector<std::string>{"-x", "-k", (root / "Demo.zip").string(), (root / "file").string()};
         }},
        {"no destination",
         [](const TemporaryDirectory& root) {
             return std::vector<std::string>{"-x", "-k", (root / "Demo.zip").string()};
         }},
        {"not asked to extract a zip",
         [](const TemporaryDirectory& root) {
             // A valid zip again, so that the missing -x and -k are the reason for the failure and
             // not the input.
             writeArchive(root / "Demo.zip", FixtureFormat::Zip, bundleItems);
             return std::vector<std::string>{"-c", (root / "Demo.zip").string(), (root / "out").string()};
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("ditto");
        auto run = runTool("ditto", testCase.arguments(root));
        EXPECT_EQ(run.status, testCase.status) << run.output;
        // Needed before the last check: on empty output find() and size() - 1 would both be npos
        // and compare equal.
        ASSERT_FALSE(run.output.empty());
        EXPECT_TRUE(run.output.starts_with("ditto: ")) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
}

TEST(Ditto, RefusesEntriesThatLandOutsideTheDestination)
{
    for (const auto& testCase : hostileCases()) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("ditto");
        const auto outside = root.path() / "outside";
        std::filesystem::create_directories(outside);
        writeArchive(root / "hostile.zip", FixtureFormat::Zip, placeOutside(testCase.items, outside));

        auto run = ditto(root / "hostile.zip", root / "dest");

        EXPECT_EQ(run.status, 1) << run.output;
        // Searched for rather than expected at the start, because -V may list entries before the
        // refusal.
        EXPECT_NE(run.output.find("ditto: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(testCase.reason), std::string::npos) << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(outside));
        EXPECT_FALSE(existsAtAll(root / "evil"));
        EXPECT_FALSE(existsAtAll(root / "dest/sub/evil"));
    }
}

// 300 files of 1 MiB of zeros, each with its own compressed body: 300 MiB from some 300 KB,
// refused on what the entries announce before anything is written. When all of them point at
// one body, libarchive reads that body once: at most one copy is written.
TEST(Ditto, RefusesAnArchiveThatExpandsPastTheLimits)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        // Counting from 1000 gives names of equal length, b1000 to b1299.
        names.push_back("Demo.app/Contents/Resources/b" + std::to_string(1000 + i));
    }
    TemporaryDirectory root("ditto");
    writeFile(root / "bomb.zip", zeroFilesZip(names, 1 << 20, false));
    // 300 files of 1048576 bytes announce 314572800 bytes, more than the limit of 268435456, which
    // is 256 such files.
    auto run = ditto(root / "bomb.zip", root / "dest");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the archive expands to more than 268435456 bytes"), std::string::npos) << run.output;
    EXPECT_TRUE(treeListing(root / "dest").empty());

    writeFile(root / "shared.zip", zeroFilesZip(names, 1 << 20, true));
    // The status is left unchecked: this part only measures how much reached the disk. The
    // destination must exist afterwards, since the iterator below throws on a missing folder.
    ditto(root / "shared.zip", root / "shared");
    std::uintmax_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "shared")) {
        written += entry.is_regular_file() ? entry.file_size() : 0;
    }
    EXPECT_LE(written, 1u << 20);
}

TEST(Ditto, AFileReplacesALinkOfTheSameNameInsteadOfWritingThroughIt)
{
    TemporaryDirectory root("ditto");
    writeFile(root / "outside/target", "untouched");
    // Two entries share one name, the link first. Opening "entry" for writing without removing the
    // link would follow it and overwrite outside/target.
    writeArchive(root / "swap.zip", FixtureFormat::Zip,
                 {symlinkItem("entry", (root / "outside/target").string()), fileItem("entry", "replaced")});

    auto run = ditto(root / "swap.zip", root / "dest");

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readFile(root / "outside/target"), "untouched");
    // The listing shows a regular file and no arrow, so the link itself is gone and has not merely
    // been left unused.
    EXPECT_EQ(treeListing(root / "dest"), std::vector<std::string>{"entry file 0644"});
    EXPECT_EQ(readFile(root / "dest/entry"), "replaced");
}

} // namespace
