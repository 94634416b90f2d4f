/*
 * Runs pkgutil --expand on xar packages made on the spot and checks the folder it writes. Sound
 * packages have to give exactly the expected tree, with the payload byte for byte as it went in.
 * Damaged or hostile ones have to end in one line that names the reason, and leave neither an
 * output folder nor a file outside it. The failure tests share one pattern: a table of cases, each
 * with a function that makes its input in a fresh temporary folder.
 */
#include "Support/ToolExitStatus.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/tools/ToolsTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A gzip member's first bytes and some binary noise: the payload is copied, never opened.
const std::string payloadBytes = std::string("\x1f\x8b\x08\x00", 4) + std::string("\0\xff\x01payload", 10);

// Has to stay below payloadBytes: objects in one source file are initialized in the order they are
// defined, and the Payload entry reads that string. Its two parts are built with explicit lengths,
// 4 and 10, because both hold a zero byte at which a plain literal would end.
const std::vector<ArchiveItem> packageItems = {
    fileItem("Distribution", "<installer-gui-script/>\n"),
    folderItem("demo.pkg"),
    fileItem("demo.pkg/Bom", "BOMStore"),
    fileItem("demo.pkg/PackageInfo", "<pkg-info/>\n"),
    fileItem("demo.pkg/Payload", payloadBytes),
    folderItem("demo.pkg/Scripts"),
    fileItem("demo.pkg/Scripts/postinstall", "#!/bin/sh\n", 0755),
    folderItem("Resources"),
    folderItem("Resources/zh_CN.lproj"),
    fileItem("Resources/zh_CN.lproj/许可.txt", "许可\n"),
};

// Sorted by bytes, so the capitals of Distribution and Resources come before demo.pkg. A mode is
// part of each line, which is how the 0755 of postinstall is checked.
const std::vector<std::string> packageListing = {
    "Distribution file 0644",
    "Resources folder 0755",
    "Resources/zh_CN.lproj folder 0755",
    "Resources/zh_CN.lproj/许可.txt file 0644",
    "demo.pkg folder 0755",
    "demo.pkg/Bom file 0644",
    "demo.pkg/PackageInfo file 0644",
    "demo.pkg/Payload file 0644",
    "demo.pkg/Scripts folder 0755",
    "demo.pkg/Scripts/postinstall file 0755",
};

ToolRun expand(const fs::path& package, const fs::path& folder)
{
    return runTool("pkgutil", {"--expand", package, folder});
}

// Takes the status as a parameter because a file that is no package at all ends with notAnArchive,
// while other failures end with 1.
void expectOneFailureLine(const ToolRun& run, int status = 1)
{
    EXPECT_EQ(run.status, status) << run.output;
    EXPECT_TRUE(run.output.starts_with("pkgutil: ")) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
}

TEST(Pkgutil, ExpandsAFlatPackageLeavingThePayloadAsItIs)
{
    // libarchive's writer compresses each entry inside the archive; the hand-written one
    // stores them as they are, as package builders do for a payload.
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "stored entries" : "compressed entries");
        TemporaryDirectory root("pkgutil");
        if (raw) {
            writeRawXar(root / "Demo.pkg", packageItems);
        } else {
            writeArchive(root / "Demo.pkg", FixtureFormat::Xar, packageItems);
        }
        // The work folder does not exist yet, so pkgutil has to make the parents of its output as
        // well as the output itself.
        const auto folder = root / "work/expanded";

        auto run = expand(root / "Demo.pkg", folder);

        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(treeListing(folder), packageListing);
        EXPECT_EQ(readFile(folder / "demo.pkg/Payload"), payloadBytes);
        EXPECT_EQ(readFile(folder / "Distribution"), "<installer-gui-script/>\n");
    }
}

TEST(Pkgutil, PathsWithQuotesSpacesAndSemicolonsArePlainArguments)
{
    TemporaryDirectory root("pkgutil");
    const auto folder = root.path() / "it's a; \"test\"";
    fs::create_directories(folder);
    writeArchive(folder / "Demo 1;.pkg", FixtureFormat::Xar, packageItems);

    auto run = expand(folder / "Demo 1;.pkg", folder / "PKGExtract_'x'; y/expanded");

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(treeListing(folder / "PKGExtract_'x'; y/expanded"), packageListing);
}

TEST(Pkgutil, ExpandsAPackageWithScriptsOnly)
{
    TemporaryDirectory root("pkgutil");
    writeArchive(root / "Scripts.pkg", FixtureFormat::Xar,
                 {fileItem("Distribution", "<installer-gui-script/>\n"), folderItem("scripts.pkg"),
                  fileItem("scripts.pkg/PackageInfo", "<pkg-info/>\n"), folderItem("scripts.pkg/Scripts"),
                  fileItem("scripts.pkg/Scripts/preinstall", "#!/bin/sh\n", 0755)});

    ASSERT_EQ(expand(root / "Scripts.pkg", root / "out").status, 0);
    EXPECT_EQ(treeListing(root / "out"),
              (std::vector<std::string>{"Distribution file 0644", "scripts.pkg folder 0755",
                                        "scripts.pkg/PackageInfo file 0644", "scripts.pkg/Scripts folder 0755",
                                        "scripts.pkg/Scripts/preinstall file 0755"}));
}

TEST(Pkgutil, RefusesAFolderThatExists)
{
    TemporaryDirectory root("pkgutil");
    writeArchive(root / "Demo.pkg", FixtureFormat::Xar, packageItems);
    // The output folder must be new, even though nothing in it clashes with the package. The
    // listing afterwards shows that neither the expansion nor its clean-up touched it.
    writeFile(root / "out/mine.txt", "mine");

    expectOneFailureLine(expand(root / "Demo.pkg", root / "out"));
    EXPECT_EQ(treeListing(root / "out"), std::vector<std::string>{"mine.txt file 0644"});
}

TEST(Pkgutil, DamagedPackagesFailAndLeaveNothingBehind)
{
    // The reason is searched for inside the output, so it need only be a part of the line. It
    // keeps a case from passing because of some other failure than the one it sets up.
    struct Case {
        const char* name;
        std::function<fs::path(const TemporaryDirectory&)> package;
        const char* reason;
        int status = 1; // what no flat package at all ends with: its own status
    };
    const Case cases[] = {
        {"missing package", [](const TemporaryDirectory& root) { return root / "none.pkg"; }, "no such package"},
        {"not an archive",
         [](const TemporaryDirectory& root) {
             writeFile(root / "text.pkg", "this is not a package\n");
             return root / "text.pkg";
         },
         "not a flat package", ToolExitStatus::notAnArchive},
        {"a zip archive",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "Demo.zip", FixtureFormat::Zip, packageItems);
             return root / "Demo.zip";
         },
         "not a flat package", ToolExitStatus::notAnArchive},
        {"truncated package",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "cut.pkg", FixtureFormat::Xar, packageItems);
             // Only the end of the file is lost. The header and the table of contents come first
             // in a xar file and stay whole, so the damage shows when data is looked up past the
             // new end.
             fs::resize_file(root / "cut.pkg", fs::file_size(root / "cut.pkg") - 40);
             return root / "cut.pkg";
         },
         "beyond the end of the archive"},
        {"damaged entry data",
         [](const TemporaryDirectory& root) {
             // Stored entries keep the payload readable in the file, which is what lets patchBytes
             // find it. Both texts are 16 bytes long, so only the checksum can tell them apart.
             writeArchive(root / "bad.pkg", FixtureFormat::XarStored,
                          {fileItem("Distribution", "<installer-gui-script/>\n"), folderItem("demo.pkg"),
                           fileItem("demo.pkg/Payload", "ORIGINAL-PAYLOAD")});
             // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has
             // to return a path.
             EXPECT_EQ(patchBytes(root / "bad.pkg", "ORIGINAL-PAYLOAD", "DAMAGED!-PAYLOAD"), 1);
             return root / "bad.pkg";
         },
         "demo.pkg/Payload does not match its checksum"},
        {"table of contents that does not match its checksum",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "sum.pkg", FixtureFormat::Xar, packageItems);
             auto bytes = readFile(root / "sum.pkg");
             // The checksum is the first thing in the heap, which follows the header and the
             // compressed table (its size is the header's big-endian 64-bit field at 8).
             size_t heap = 28;
             // Byte 8 is shifted by 56 bits and byte 15 by none. If the last two bytes are 02 10
             // and the others zero, the table takes 528 bytes and the heap starts at 28 + 528 =
             // 556. The cast to unsigned char comes first, as a plain char of 0x80 or more may be
             // negative and would spoil the sum.
             for (int i = 8; i < 16; ++i) {
                 heap += static_cast<size_t>(static_cast<unsigned char>(bytes[i])) << (8 * (15 - i));
             }
             bytes[heap] = static_cast<char>(bytes[heap] ^ 1);
             writeFile(root / "sum.pkg", bytes);
             return root / "sum.pkg";
         },
         "table of contents does not match its checksum"},
        {"damaged table of contents",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "toc.pkg", FixtureFormat::Xar, packageItems);
             auto bytes = readFile(root / "toc.pkg");
             // Inverts 20 bytes inside the compressed table, past the 28-byte header. The file is
             // thus still known as a package, and the status is 1 instead of notAnArchive.
             for (size_t i = 40; i < 60; ++i) {
                 bytes[i] = static_cast<char>(~bytes[i]);
             }
             writeFile(root / "toc.pkg", bytes);
             return root / "toc.pkg";
         },
         "damaged table of contents"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("pkgutil");

        auto run = expand(testCase.package(root), root / "out");

        expectOneFailureLine(run, testCase.status);
        EXPECT_NE(run.output.find(testCase.reason), std::string::npos) << run.output;
        EXPECT_FALSE(existsAtAll(root / "out"));
    }
    // Too few arguments and an option other than --expand are plain failures too, reported in the
    // same single line.
    expectOneFailureLine(runTool("pkgutil", {"--expand", "only-one"}));
    expectOneFailureLine(runTool("pkgutil", {"--check-signature", "a", "b"}));
}

TEST(Pkgutil, RefusesEntriesThatClimbOut)
{
    struct Case {
        const char* name;
        std::function<std::vector<ArchiveItem>(const fs::path& outside)> items;
        const char* reason;
    };
    const Case cases[] = {
        {"parent folder",
         [](const fs::path&) {
             // From the output folder, one step up leads to the test's root, where the outside
             // folder lies. Distribution comes first as a proper entry, so a file may already be
             // written when the bad name turns up.
             return std::vector<ArchiveItem>{fileItem("Distribution", "x"), fileItem("../outside/evil", "evil")};
         },
         "outside the destination"},
        {"absolute path",
         [](const fs::path& outside) {
             return std::vector<ArchiveItem>{fileItem((outside / "evil").string(), "evil")};
         },
         "outside the destination"},
        {"through a link",
         [](const fs::path& outside) {
             // The order matters: the link has to come first, so that the payload's path, harmless
             // as text, would lead through it into the outside folder.
             return std::vector<ArchiveItem>{symlinkItem("demo.pkg", outside.string()),
                                             fileItem("demo.pkg/Payload", "evil")};
         },
         "through a symbolic link"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("pkgutil");
        fs::create_directories(root / "outside");
        writeRawXar(root / "hostile.pkg", testCase.items(root / "outside"), true);

        auto run = expand(root / "hostile.pkg", root / "out");

        expectOneFailureLine(run);
        EXPECT_NE(run.output.find(testCase.reason), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_empty(root / "outside"));
        // Whatever was expanded before the refusal has to be gone as well, so that no half package
        // is taken for a whole one.
        EXPECT_FALSE(existsAtAll(root / "out"));
    }
}

} // namespace
