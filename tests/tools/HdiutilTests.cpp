/*
 * Runs hdiutil on images made on the spot, then checks its status, its output and the folders it
 * leaves. The plain tests build ISO 9660 images, attach them, compare the tree with a shared
 * listing and detach again. Failing runs go through expectOneFailureLine, after which the tests
 * look for leftovers. The fixture near the end puts a shell script in the place of 7-Zip by way of
 * environment variables, so Apple images are tested without the real program.
 */
#include "Support/ToolExitStatus.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/tools/ToolsTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Parents come before their children. The .background folder has no write bit but holds a file, so
// an ordinary user can unpack it only if 0555 is set after the file is in, and detach has to
// remove it all the same.
const std::vector<ArchiveItem> imageItems = {
    folderItem("Demo.app"),
    folderItem("Demo.app/Contents"),
    folderItem("Demo.app/Contents/MacOS"),
    fileItem("Demo.app/Contents/MacOS/Demo", "#!/bin/sh\n", 0755),
    fileItem("Demo.app/Contents/Info.plist", "<plist/>\n", 0600),
    symlinkItem("Applications", "/Applications"),
    folderItem(".background", 0555),
    fileItem(".background/背景.png", "png", 0444),
};

// Compared as a whole, so the order counts: sorted by bytes, with '.' before 'A' and 'A' before
// 'D', not in the order of imageItems.
const std::vector<std::string> imageListing = {
    ".background folder 0555",
    ".background/背景.png file 0444",
    "Applications -> /Applications",
    "Demo.app folder 0755",
    "Demo.app/Contents folder 0755",
    "Demo.app/Contents/Info.plist file 0600",
    "Demo.app/Contents/MacOS folder 0755",
    "Demo.app/Contents/MacOS/Demo file 0755",
};

ToolRun attach(const fs::path& image, const fs::path& mountPoint, const std::string& input = "yes\n")
{
    return runTool("hdiutil", {"attach", image, "-mountpoint", mountPoint, "-nobrowse", "-noautoopen"}, input);
}

ToolRun detach(const fs::path& mountPoint)
{
    return runTool("hdiutil", {"detach", mountPoint, "-force"});
}

// A mount point in a Volumes folder of the test's own, as the installer makes them.
fs::path freshVolume(const TemporaryDirectory& root, const std::string& name)
{
    // Gives a path only and creates nothing, so attach has to make the Volumes folder too. The
    // name Volumes matters: detach removes a folder in there even without a marker.
    return root / "Volumes" / name;
}

void expectOneFailureLine(const ToolRun& run, int status = 1)
{
    EXPECT_EQ(run.status, status) << run.output;
    EXPECT_TRUE(run.output.starts_with("hdiutil: ")) << run.output;
    // The first line feed must be the last byte, at index 19 of a 20-byte message. With empty
    // output both sides would be npos and match, so the prefix check above is what catches a
    // silent failure.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
}

TEST(Hdiutil, AttachesAnIsoImageAndDetachesIt)
{
    TemporaryDirectory root("hdiutil");
    writeArchive(root / "Demo.iso", FixtureFormat::Iso9660, imageItems);
    const auto mountPoint = freshVolume(root, "0F8B7C1E-6E0B-4F57-9A3D-2C7D1E5F9A10");

    auto run = attach(root / "Demo.iso", mountPoint);

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "/dev/disk2s1\tISO9660\t" + mountPoint.string() + "\n");
    EXPECT_EQ(treeListing(mountPoint), imageListing);
    EXPECT_EQ(readFile(mountPoint / "Demo.app/Contents/MacOS/Demo"), "#!/bin/sh\n");

    auto detached = detach(mountPoint);

    EXPECT_EQ(detached.status, 0) << detached.output;
    EXPECT_FALSE(existsAtAll(mountPoint));
    // An empty parent proves more than a gone mount point: attach also leaves a hidden marker file
    // beside it, which detach has to remove as well.
    EXPECT_TRUE(fs::is_empty(mountPoint.parent_path())) << "the attach marker stays behind";
}

TEST(Hdiutil, TakesWhateverTheLicenceAnswerIsAndNeverWaitsForMore)
{
    TemporaryDirectory root("hdiutil");
    writeArchive(root / "Demo.iso", FixtureFormat::Iso9660, imageItems);
    // Each of these has to attach: a closed input is no refusal, an answer without its line feed
    // must not keep hdiutil waiting, and 300001 bytes must not upset it.
    const std::pair<const char*, std::string> inputs[] = {
        {"answer", "yes\n"},
        {"nothing, then closed", ""},
        {"answer without a line feed", "yes"},
        {"long text", std::string(300000, 'y') + "\n"},
    };
    int number = 0;
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        const auto mountPoint = freshVolume(root, "licence-" + std::to_string(number++));
        auto run = attach(root / "Demo.iso", mountPoint, input);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(treeListing(mountPoint), imageListing);
        EXPECT_EQ(detach(mountPoint).status, 0);
    }
}

TEST(Hdiutil, PathsWithQuotesSpacesAndSemicolonsArePlainArguments)
{
    TemporaryDirectory root("hdiutil");
    // Holds spaces, both kinds of quote and a semicolon, which would break or split a shell
    // command if a path were ever pasted into one.
    const auto folder = root.path() / "it's a; \"test\"";
    fs::create_directories(folder);
    writeArchive(folder / "Demo 1;.iso", FixtureFormat::Iso9660, imageItems);
    const auto mountPoint = folder / "Volumes" / "mount 'point'; x";

    auto run = attach(folder / "Demo 1;.iso", mountPoint);

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(treeListing(mountPoint), imageListing);
    EXPECT_EQ(detach(mountPoint).status, 0);
    EXPECT_FALSE(existsAtAll(mountPoint));
}

TEST(Hdiutil, AnEmptyImageGivesAnEmptyMountPoint)
{
    TemporaryDirectory root("hdiutil");
    writeArchive(root / "Empty.iso", FixtureFormat::Iso9660, {});
    const auto mountPoint = freshVolume(root, "empty");

    auto run = attach(root / "Empty.iso", mountPoint);

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_directory(mountPoint));
    EXPECT_TRUE(fs::is_empty(mountPoint));
    EXPECT_EQ(detach(mountPoint).status, 0);
}

TEST(Hdiutil, AttachFailsWithoutLeavingAMountPoint)
{
    // The image is a function because its file must be made in the temporary folder of its own
    // case, which exists only while the loop runs. A case that names no status gets 1.
    struct Case {
        const char* name;
        std::function<fs::path(const TemporaryDirectory&)> image;
        int status = 1; // what no disk image at all ends with: its own status
    };
    const Case cases[] = {
        {"missing image", [](const TemporaryDirectory& root) { return root / "none.iso"; }},
        {"not an image",
         [](const TemporaryDirectory& root) {
             // 40000 bytes reach past 32768, where an ISO 9660 image has its first volume
             // descriptor, so the file isn't refused merely for being too short.
             writeFile(root / "text.iso", std::string(40000, 't'));
             return root / "text.iso";
         },
         ToolExitStatus::notAnArchive},
        {"a zip archive",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "Demo.zip", FixtureFormat::Zip, imageItems);
             return root / "Demo.zip";
         },
         ToolExitStatus::notAnArchive},
        {"truncated image",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "cut.iso", FixtureFormat::Iso9660, imageItems);
             // Keeps 36864 bytes: the 16 sectors of 2048 bytes that come before the volume
             // descriptors, and two sectors more.
             fs::resize_file(root / "cut.iso", 32768 + 2048 * 2);
             return root / "cut.iso";
         },
         ToolExitStatus::notAnArchive},
        {"damaged directory records",
         [](const TemporaryDirectory& root) {
             writeArchive(root / "bad.iso", FixtureFormat::Iso9660, imageItems);
             // Everything after the volume descriptors becomes noise.
             auto bytes = readFile(root / "bad.iso");
             // The noise starts at byte 40960, so the descriptors still mark the file as an image
             // and the failure comes later, with status 1 instead of notAnArchive. It is the same
             // on each run: the cast keeps the low eight bits, so byte 40960 becomes 0xA5 and the
             // next one 0xA2.
             for (size_t i = 32768 + 2048 * 4; i < bytes.size(); ++i) {
                 bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
             }
             writeFile(root / "bad.iso", bytes);
             return root / "bad.iso";
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("hdiutil");
        const auto mountPoint = freshVolume(root, std::string("failing ") + testCase.name);

        auto run = attach(testCase.image(root), mountPoint);

        expectOneFailureLine(run, testCase.status);
        EXPECT_FALSE(existsAtAll(mountPoint));
        // The marker is named after the mount point, with a dot in front and a suffix behind, in
        // the same parent folder. One left by a failed attach would claim a mount that never came
        // about.
        EXPECT_FALSE(
            existsAtAll(mountPoint.parent_path() / ("." + mountPoint.filename().string() + ".hdiutil-attached")));
    }
}

TEST(Hdiutil, AttachLeavesAFolderThatIsInUseAlone)
{
    TemporaryDirectory root("hdiutil");
    writeArchive(root / "Demo.iso", FixtureFormat::Iso9660, imageItems);
    writeFile(root / "busy/keep.txt", "mine");

    // The clean-up after this failure must not treat the folder as attach's own: it was there
    // before, with a file in it.
    auto run = attach(root / "Demo.iso", root / "busy");

    expectOneFailureLine(run);
    EXPECT_EQ(treeListing(root / "busy"), std::vector<std::string>{"keep.txt file 0644"});
}

TEST(Hdiutil, AttachUsesAnEmptyFolderThatIsAlreadyThere)
{
    TemporaryDirectory root("hdiutil");
    writeArchive(root / "Demo.iso", FixtureFormat::Iso9660, imageItems);
    fs::create_directories(root / "mine");

    ASSERT_EQ(attach(root / "Demo.iso", root / "mine").status, 0);
    EXPECT_EQ(treeListing(root / "mine"), imageListing);
    EXPECT_EQ(detach(root / "mine").status, 0);
    // Gone although attach did not create it: once used as a mount point, the folder is detach's
    // to remove.
    EXPECT_FALSE(existsAtAll(root / "mine"));
}

TEST(Hdiutil, RefusesImageEntriesThatClimbOut)
{
    struct Case {
        const char* name;
        std::string placeholder; // a Rock Ridge name in the image, rewritten to `hostile`
        std::function<std::string(const fs::path& root)> hostile;
    };
    // Both strings of the first case are 16 bytes long. From the mount point Volumes/hostile, two
    // steps up lead to the test's root, so the entry would land in its outside folder.
    const Case cases[] = {
        {"parent folder", "qqqqqqqqqqqqqqqq", [](const fs::path&) { return std::string("../../outside/ev"); }},
        {"absolute path", "", [](const fs::path& root) { return (root / "outside/evil").string(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory root("hdiutil");
        fs::create_directories(root / "outside");
        const auto hostile = testCase.hostile(root.path());
        const auto placeholder = testCase.placeholder.empty() ? std::string(hostile.size(), 'q') : testCase.placeholder;
        writeArchive(root / "hostile.iso", FixtureFormat::Iso9660,
                     {fileItem("ok.txt", "ok"), fileItem(placeholder, "evil")});
        // With no match the image would hold no hostile name, and the test would prove nothing.
        ASSERT_EQ(patchBytes(root / "hostile.iso", placeholder, hostile), 1);
        const auto mountPoint = freshVolume(root, "hostile");

        auto run = attach(root / "hostile.iso", mountPoint);

        expectOneFailureLine(run);
        EXPECT_NE(run.output.find("outside the destination"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_empty(root / "outside"));
        EXPECT_FALSE(existsAtAll(mountPoint));
    }
}

TEST(Hdiutil, DetachRemovesOnlyWhatAttachMadeOrWhatLiesInAVolumesFolder)
{
    TemporaryDirectory root("hdiutil");
    writeFile(root / "Documents/precious.txt", "keep");
    writeFile(root / "Volumes/Stale/file", "gone");

    // Documents has no marker and its parent is not named Volumes, so detach must refuse it even
    // with -force.
    auto refused = detach(root / "Documents");
    expectOneFailureLine(refused);
    EXPECT_EQ(readFile(root / "Documents/precious.txt"), "keep");

    // Stale was never attached either, but it lies in a Volumes folder, and that is enough for
    // detach to remove it with its content.
    EXPECT_EQ(detach(root / "Volumes/Stale").status, 0);
    EXPECT_FALSE(existsAtAll(root / "Volumes/Stale"));

    expectOneFailureLine(detach(root / "Volumes/Never attached"));
    expectOneFailureLine(runTool("hdiutil", {"detach"}));
}

TEST(Hdiutil, DetachKnowsAFolderPutInPlaceOfAnAttachedOne)
{
    TemporaryDirectory root("hdiutil");
    writeArchive(root / "Demo.iso", FixtureFormat::Iso9660, imageItems);
    ASSERT_EQ(attach(root / "Demo.iso", root / "mount").status, 0);
    // The rename moves the folder but not the marker beside it. The new folder has the right name
    // without being the one attached, so a detach that went by name alone would delete
    // precious.txt.
    fs::rename(root / "mount", root / "moved");
    writeFile(root / "mount/precious.txt", "keep");

    expectOneFailureLine(detach(root / "mount"));
    EXPECT_EQ(readFile(root / "mount/precious.txt"), "keep");
}

// Apple disk images go through 7-Zip; a stand-in 7-Zip shows what hdiutil asks of it and
// what it makes of the result.
class AppleDiskImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = root / "Demo 'image'.dmg";
        // The last 512 bytes, 4 + 508, begin with koly at byte 4096 of 4608. An Apple disk image
        // ends in such a trailer.
        writeFile(image, std::string(4096, 'd') + "koly" + std::string(508, '\0'));
        fake = root / "7zz";
        arguments = root / "arguments";
        ::setenv("PI_HDIUTIL_7ZZ", fake.c_str(), 1);
        ::setenv("FAKE_7ZZ_ARGUMENTS", arguments.c_str(), 1);
    }
    // The variables outlive the test object otherwise, and a later test in this process would
    // point hdiutil at a script whose folder is gone.
    void TearDown() override
    {
        ::unsetenv("PI_HDIUTIL_7ZZ");
        ::unsetenv("FAKE_7ZZ_ARGUMENTS");
    }
    // The fake's listing ("l -slt") is `listing`; its extraction ("x") runs `body` with the
    // output folder in $out.
    void writeFake(const std::string& body, const std::string& listing = "")
    {
        writeFile(root / "listing", listing);
        // A call with l prints the listing and leaves before the arguments are recorded, so the
        // arguments file exists only after an extraction. The loop takes the output folder from
        // the -o switch: -o/tmp/x gives /tmp/x. The body comes last and runs in the same shell, so
        // its exit or exec decides how the fake ends.
        writeFile(fake,
                  "#!/bin/sh\nif [ \"$1\" = l ]; then cat '" + (root / "listing").string() +
                      "'; exit 0; fi\n"
                      "printf '%s\\n' \"$@\" > \"$FAKE_7ZZ_ARGUMENTS\"\n"
                      "out=\nfor a; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n"
                      "[ -n \"$out\" ] || exit 7\n" +
                      body,
                  0755);
    }

    TemporaryDirectory root{"dmg"};
    fs::path image;
    fs::path fake;
    fs::path arguments;
};

TEST_F(AppleDiskImage, TheVolumeFolderBecomesTheMountPoint)
{
    // The volume's content has to move up one level to the mount point. Neither bracketed folder,
    // [SYSTEM] beside the volume or the private data inside it, may show up there.
    writeFake(
        "v=\"$out/Demo Volume\"\n"
        "mkdir -p \"$v/Demo.app/Contents/MacOS\" \"$v/.background\" \"$v/[HFS+ Private Data]\" \"$out/[SYSTEM]\"\n"
        "printf demo > \"$v/Demo.app/Contents/MacOS/Demo\"; chmod 755 \"$v/Demo.app/Contents/MacOS/Demo\"\n"
        "ln -s /Applications \"$v/Applications\"\n");
    const auto mountPoint = freshVolume(root, "apple");

    auto run = attach(image, mountPoint);

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "/dev/disk2s1\tApple_HFS\t" + mountPoint.string() + "\n");
    EXPECT_EQ(treeListing(mountPoint),
              (std::vector<std::string>{".background folder 0755", "Applications -> /Applications",
                                        "Demo.app folder 0755", "Demo.app/Contents folder 0755",
                                        "Demo.app/Contents/MacOS folder 0755",
                                        "Demo.app/Contents/MacOS/Demo file 0755"}));
    auto passed = readFile(arguments);
    EXPECT_TRUE(passed.starts_with("x\n")) << passed;
    // The -- keeps an image path that begins with a dash from being read as a switch.
    EXPECT_TRUE(passed.ends_with("\n--\n" + image.string() + "\n")) << passed;
    // Nothing of the work folder is left beside the mount point.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(mountPoint.parent_path())) {
        beside.push_back(entry.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{".apple.hdiutil-attached", "apple"}));

    EXPECT_EQ(detach(mountPoint).status, 0);
    EXPECT_TRUE(fs::is_empty(mountPoint.parent_path()));
}

// 7-Zip's disk images keep to the limits of every other archive: what its listing announces
// is refused before anything is extracted, and an extraction that writes past the limits
// anyway is stopped.
TEST_F(AppleDiskImage, ExpandsNoFurtherThanAnyOtherArchive)
{
    const std::string listingHead = "7-Zip (z) 22.01 (x64)\n\nListing archive: image.dmg\n\n--\nPath = image.dmg\n"
                                    "Type = Dmg\nPhysical Size = 4608\n\n----------\n";
    struct Case {
        const char* name;
        std::string listing;
        std::string extraction;
        bool extracted; // whether 7-Zip was asked to extract at all
    };
    // The first extraction would make a proper volume if it ran, so only the 9000000000 bytes in
    // the listing can cause that failure. The second listing announces 0 bytes, then the fake
    // makes a file of 314572800, above the limit of 268435456. There exec puts sleep in the place
    // of the shell, so stopping that one process ends the wait too.
    const Case cases[] = {
        {"announced past the limit",
         listingHead + "Path = Demo/Demo.app\nFolder = +\nSize = 0\n\nPath = Demo/big\nFolder = -\nSize = 9000000000\n",
         "mkdir -p \"$out/Demo/Demo.app\"\n", false},
        {"written past what it announced", listingHead + "Path = Demo/Demo.app\nFolder = +\nSize = 0\n",
         // A file that claims 300 MiB, then a wait that the stop cuts short.
         "mkdir -p \"$out/Demo/Demo.app\"; truncate -s 300M \"$out/Demo/big\"; exec sleep 60\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A record from an earlier case would look like an extraction in this one. In the first
        // round there is no file, and remove just returns false.
        fs::remove(arguments);
        writeFake(c.extraction, c.listing);
        const auto mountPoint = freshVolume(root, "apple");

        auto run = attach(image, mountPoint);

        expectOneFailureLine(run);
        EXPECT_NE(run.output.find("the archive expands to more than 268435456 bytes"), std::string::npos) << run.output;
        EXPECT_EQ(fs::exists(arguments), c.extracted);
        EXPECT_FALSE(existsAtAll(mountPoint));
        EXPECT_TRUE(fs::is_empty(mountPoint.parent_path())) << "the work folder is gone";
    }
}

TEST_F(AppleDiskImage, FailsWhen7ZipFailsOrIsMissing)
{
    // 7-Zip stops half-way, leaving read-only folders in its output.
    writeFake("mkdir -p \"$out/Demo/Locked\"; echo x > \"$out/Demo/Locked/file\"; chmod 555 \"$out/Demo/Locked\" "
              "\"$out/Demo\"\necho 'ERROR: Unsupported Method'\nexit 2\n");
    const auto mountPoint = freshVolume(root, "apple");

    auto failed = attach(image, mountPoint);

    expectOneFailureLine(failed);
    EXPECT_NE(failed.output.find("Unsupported Method"), std::string::npos) << failed.output;
    EXPECT_FALSE(existsAtAll(mountPoint));
    // The fake left folders with mode 0555, in which an ordinary user can delete nothing, so the
    // clean-up has to make them writable first.
    EXPECT_TRUE(fs::is_empty(mountPoint.parent_path()));

    ::setenv("PI_HDIUTIL_7ZZ", (root / "not installed/7zz").c_str(), 1);
    // The mount point can serve again because the first failure left nothing there. This time the
    // program itself does not exist, and the message has to say that 7-Zip is what is needed.
    auto missing = attach(image, mountPoint);

    expectOneFailureLine(missing);
    EXPECT_NE(missing.output.find("7-Zip"), std::string::npos) << missing.output;
    EXPECT_FALSE(existsAtAll(mountPoint));
}

} // namespace
