/*
 * Runs the cpio tool on installer payloads and checks the extracted tree, its refusals and its
 * messages. extract() starts it through a shell, so that the payload arrives on standard input
 * either from a file or through a pipe, with the target folder as working directory. The results
 * are compared with one fixed listing, whatever the compression or the kind of input. Wrong
 * options and damaged input go through runTool() instead, which is handed the input as a string.
 */
#include "Support/ToolExitStatus.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::vector<ArchiveItem> payloadItems = {
    folderItem("Demo.app"),
    folderItem("Demo.app/Contents"),
    folderItem("Demo.app/Contents/MacOS"),
    fileItem("Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho demo\n", 04755),
    folderItem("Demo.app/Contents/Resources", 0700),
    fileItem("Demo.app/Contents/Resources/演示.txt", "notes\n", 0600),
    symlinkItem("Demo.app/Contents/Resources/ReadMe.txt", "演示.txt"),
};

// The expected lines are in path order, not archive order: ReadMe.txt comes before 演示.txt here,
// although it is archived after it.
const std::vector<std::string> payloadListing = {
    "Demo.app folder 0755",
    "Demo.app/Contents folder 0755",
    "Demo.app/Contents/MacOS folder 0755",
    // The set-user-ID bit is dropped.
    "Demo.app/Contents/MacOS/Demo file 0755",
    "Demo.app/Contents/Resources folder 0700",
    "Demo.app/Contents/Resources/ReadMe.txt -> 演示.txt",
    "Demo.app/Contents/Resources/演示.txt file 0600",
};

// cpio as the installer starts it on a payload: from a file on standard input, or from
// gunzip's output through a pipe, in the folder to extract into.
ToolRun extract(const fs::path& payload, bool throughAPipe, const fs::path& folder)
{
    const std::string arguments = "-idm --no-preserve-owner";
    // In the shell text "$1" is the tool and "$2" the payload, both quoted so that a path with
    // spaces stays one argument. A pipe cannot be rewound, so that variant fails if the tool needs
    // to seek in its input. The status of a pipeline is that of its last command, here cpio and
    // not cat.
    const std::string command = throughAPipe ? "cat \"$2\" | \"$1\" " + arguments : "\"$1\" " + arguments + " < \"$2\"";
    return runToolThroughShell("cpio", command, {payload.string()}, folder);
}

TEST(Cpio, ExtractsAPayloadCompressedOrNotIntoTheCurrentFolder)
{
    for (auto format : {FixtureFormat::Cpio, FixtureFormat::CpioGzip}) {
        for (bool throughAPipe : {false, true}) {
            SCOPED_TRACE(std::string(format == FixtureFormat::Cpio ? "plain" : "gzip") +
                         (throughAPipe ? ", through a pipe" : ", from a file"));
            TemporaryDirectory root("cpio");
            writeArchive(root / "Payload", format, payloadItems);
            fs::create_directories(root / "into");

            auto run = extract(root / "Payload", throughAPipe, root / "into");

            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(treeListing(root / "into"), payloadListing);
            EXPECT_EQ(readFile(root / "into/Demo.app/Contents/MacOS/Demo"), "#!/bin/sh\necho demo\n");
        }
    }
}

TEST(Cpio, RefusesEntriesThatLandOutsideTheFolder)
{
    for (const auto& testCase : hostileCases()) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("cpio");
        const auto outside = root.path() / "outside";
        fs::create_directories(outside);
        fs::create_directories(root / "into");
        writeArchive(root / "Payload", FixtureFormat::Cpio, placeOutside(testCase.items, outside));

        auto run = extract(root / "Payload", false, root / "into");

        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("cpio: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(testCase.reason), std::string::npos) << run.output;
        // A refusal message alone is not enough: the entry must also have left nothing behind
        // outside the folder.
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(existsAtAll(root / "evil"));
    }
}

TEST(Cpio, FailsWithOneLineOnWhatItDoesNotDo)
{
    TemporaryDirectory root("cpio");
    writeArchive(root / "Payload", FixtureFormat::Cpio, payloadItems);
    // The input is a valid payload in these runs, so only the options can be the cause of failure.
    // Even "-idmu" is refused, one letter more than the accepted "-idm", and so is an empty list
    // of options.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-o"}, {"-d"}, {"-idmu"}, {"--extract"}, {}}) {
        SCOPED_TRACE(arguments.empty() ? "no option" : arguments.front());
        auto run = runTool("cpio", arguments, readFile(root / "Payload"), root.path());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(run.output.starts_with("cpio: usage: ")) << run.output;
    }
    // Here the options are right and the input is wrong, which has its own status instead of the 1
    // given for wrong usage.
    auto damaged = runTool("cpio", {"-idm"}, "not an archive at all", root.path());
    EXPECT_EQ(damaged.status, ToolExitStatus::notAnArchive) << damaged.output;
    EXPECT_TRUE(damaged.output.starts_with("cpio: ")) << damaged.output;
    EXPECT_EQ(damaged.output.find('\n'), damaged.output.size() - 1) << damaged.output;
}

} // namespace
