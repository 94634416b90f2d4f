/*
 * Drives the package unarchiver on small packages built by the tests: expand the package into a
 * work folder, find the payload, extract it, find the application, copy it to the destination and
 * assess it there. The fixture records progress, delivered applications and notes, and the
 * progress list shows how far a run came: 5 at the start, 40 once expanded, 50 with a payload
 * found, 75 once extracted, 95 and 100 for an accepted application. Its TearDown also checks that
 * no work folder is left, after failures too. Later suites call single steps directly, and one
 * runs the system's cpio by itself on the hostile payloads.
 */
#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "ProductInstaller/Unarchiving/PKG/PIPKGUnarchiver.h"
#include "Support/FolderRemoval.h"
#include "Support/StandardFolders.h"
#include "Support/URL.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/SmallDisk.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Finds leftovers by the prefix that createUniqueTempDirectory gives its folders. rfind with
// position 0 can match only at the start of the name.
std::vector<std::string> workFolders()
{
    std::vector<std::string> found;
    for (const auto& name : entryNames(StandardFolders::temporary())) {
        if (name.rfind("PKGExtract_", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// A flat package: a distribution, and one component whose payload (when given) has this name.
void writePackage(const fs::path& package, const std::optional<std::string>& payloadName, const std::string& payload,
                  const std::string& component = "demo.pkg")
{
    std::vector<ArchiveItem> items{fileItem("Distribution", "<installer-gui-script/>"), folderItem(component + "/"),
                                   fileItem(component + "/PackageInfo", "<pkg-info/>"),
                                   fileItem(component + "/Bom", "bom")};
    // Without a payload name the component carries an install script instead, and the payload
    // argument goes unused.
    if (payloadName) {
        items.push_back(fileItem(component + "/" + *payloadName, payload));
    } else {
        items.push_back(folderItem(component + "/Scripts/"));
        items.push_back(fileItem(component + "/Scripts/postinstall", "#!/bin/sh\n", 0755));
    }
    writeArchive(package, ArchiveFormat::Xar, items);
}

// Gives each test a fresh destination and signing key, and collects what the unarchiver reports
// through its callbacks.
class PKGUnarchiverTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(destination()); }
    void TearDown() override { EXPECT_TRUE(workFolders().empty()) << "work folder left: " << workFolders().front(); }

    // Items of a payload laid out for the applications folder, with a signed Demo.app.
    std::vector<ArchiveItem> applicationPayloadItems()
    {
        const fs::path app = folder_ / "build/Demo.app";
        // A test may build and sign its own Demo.app at this path first, with extra files for
        // instance; that one is then packed as it is. Building it again here would break its
        // signature.
        if (!fs::exists(app)) {
            makeApplication(app);
            signer_.sign(app);
        }
        // These two folders must stay the first two items, because PKGClimbing inserts its hostile
        // entries right after them.
        std::vector<ArchiveItem> items{folderItem("."), folderItem("./Applications")};
        auto bundle = itemsOfFolder(app, "./Applications/Demo.app");
        items.insert(items.end(), bundle.begin(), bundle.end());
        return items;
    }

    // Resets the notes before each run, but progress_ and delivered_ keep growing, so a test that
    // unpacks twice cannot compare those lists with the values of a single run.
    bool unarchive(const fs::path& package)
    {
        notes_ = {};
        return PIPKGUnarchiver::unarchiveFile(
            package, destination(),
            [this](double percentage, double total) {
                EXPECT_EQ(total, 100.0);
                progress_.push_back(percentage);
            },
            [this](const fs::path& application) { delivered_.push_back(application); }, &notes_);
    }

    fs::path destination() const { return folder_ / "Unarchived"; }

    TemporaryDirectory folder_{"pkg"};
    // Must be declared after folder_: members are initialised in order of declaration, and the key
    // folder's path is taken from folder_.
    TrustedSigner signer_{folder_ / "keys"};
    UnarchiveNotes notes_;
    std::vector<double> progress_;
    std::vector<fs::path> delivered_;
};

// The name and the compression vary separately, since a payload called "Payload" may hold plain or
// gzip-compressed cpio data. The unarchiver therefore cannot rely on the extension alone.
struct PayloadCase {
    const char* title;
    const char* payloadName;
    bool gzip;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PKGPayloads : public PKGUnarchiverTest, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(PKGPayloads, ApplicationIsCopiedIntoTheDestination)
{
    writePackage(folder_ / "Demo.pkg", GetParam().payloadName,
                 archiveBytes(ArchiveFormat::Cpio, applicationPayloadItems(), GetParam().gzip));
    LogCapture log;
    EXPECT_TRUE(unarchive(folder_ / "Demo.pkg"));
    // The exact list pins the order of the steps as well as their values; the failure cases below
    // expect the beginnings of this same list.
    EXPECT_EQ(progress_, (std::vector<double>{5, 40, 50, 75, 95, 100}));
    EXPECT_EQ(delivered_, std::vector<fs::path>{destination() / "Demo.app"});
    EXPECT_EQ(entryNames(destination()), std::vector<std::string>{"Demo.app"});
    const fs::path app = destination() / "Demo.app";
    EXPECT_EQ(modeOf(app / "Contents/MacOS/Demo"), 0755u);
    EXPECT_EQ(readFile(app / "Contents/Resources/readme.txt"), "read me\n");
    ASSERT_TRUE(fs::is_symlink(app / "Contents/Resources/current.txt"));
    EXPECT_EQ(fs::read_symlink(app / "Contents/Resources/current.txt"), "readme.txt");
    // A successful run logs nothing.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

INSTANTIATE_TEST_SUITE_P(Cases, PKGPayloads,
                         ::testing::Values(PayloadCase{"PlainPayload", "Payload", false},
                                           PayloadCase{"GzipPayloadGz", "Payload.gz", true},
                                           PayloadCase{"CompressedPayloadWithoutExtension", "Payload", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.title); });

// A gzip payload whose application holds a file of zeros: 4 MiB is a payload like any other,
// 300 MiB from some 300 KB is a decompression bomb, refused before cpio writes anything.
TEST_F(PKGUnarchiverTest, APayloadThatExpandsPastTheLimitsIsNotExtracted)
{
    struct Case {
        std::uint64_t zeros;
        bool extracted;
    };
    // The application is signed with the 4 MiB of zeros that the payloads hold (the bomb's
    // entry of the same name comes after it).
    const fs::path app = folder_ / "build/Demo.app";
    makeApplication(app);
    // 4 << 20 is 4194304 bytes, the same size and content as the extra entry in the accepted case.
    // That entry lands on the same path, so the extracted file still matches the signature.
    writeFile(app / "Contents/Resources/zeros", std::string(4 << 20, '\0'));
    signer_.sign(app);
    // The limit in the log line, 268435456 bytes, is 256 << 20. The first case stays far below it
    // with 4194304 bytes of zeros, the second passes it with 314572800 in that single file.
    for (const Case& c : {Case{4 << 20, true}, Case{300 << 20, false}}) {
        SCOPED_TRACE(c.zeros);
        const std::string payload = zeroFilledGzipPayload(applicationPayloadItems(),
                                                          "./Applications/Demo.app/Contents/Resources/zeros", c.zeros);
        writePackage(folder_ / "Demo.pkg", "Payload.gz", payload);
        LogCapture log;
        EXPECT_EQ(unarchive(folder_ / "Demo.pkg"), c.extracted);
        if (c.extracted) {
            EXPECT_EQ(fs::file_size(destination() / "Demo.app/Contents/Resources/zeros"), c.zeros);
        } else {
            EXPECT_TRUE(log.contains("Payload refused: the archive expands to more than 268435456 bytes"));
            EXPECT_TRUE(log.contains("Failed to extract Payload"));
            EXPECT_TRUE(entryNames(destination()).empty());
        }
        // Clears the application that the first case delivered; otherwise the second case would
        // not find the destination empty.
        FolderRemoval::removeTree(destination());
        fs::create_directories(destination());
    }
}

TEST_F(PKGUnarchiverTest, PathsCannotChangeTheCommands)
{
    // Every path the pipeline sees holds quotes, spaces and semicolons; pasted into a command
    // text, the component's name would create "pwned" in the home folder.
    const std::string component = "demo ';cd;touch pwned;' \";cd;touch pwned;\" ;cd;touch pwned; $(touch pwned).pkg";
    // The package's own name holds an apostrophe, a semicolon and a command substitution, so the
    // path of the package is put to the test as well as the component path inside it.
    const fs::path package = folder_ / "it's a; test $(id).pkg";
    writePackage(package, "Payload.gz", archiveBytes(ArchiveFormat::Cpio, applicationPayloadItems(), true), component);
    EXPECT_TRUE(unarchive(package));
    EXPECT_TRUE(fs::is_directory(destination() / "Demo.app/Contents/MacOS"));
    // A bare "cd" changes to the home folder, so an injected "touch pwned" would leave its file
    // there.
    EXPECT_FALSE(fs::exists(StandardFolders::home() / "pwned"));
}

TEST_F(PKGUnarchiverTest, ExistingItemIsReplaced)
{
    writeFile(destination() / "Demo.app/old.txt", "old");
    writeFile(destination() / "Demo.app/Locked/old.txt", "old");
    // The old files are written before their folders turn read-only. Deleting an entry needs write
    // permission on its folder, so for an ordinary user a plain recursive removal of this old
    // application would fail.
    fs::permissions(destination() / "Demo.app/Locked", fs::perms(0555));
    fs::permissions(destination() / "Demo.app", fs::perms(0555));
    writePackage(folder_ / "Demo.pkg", "Payload", archiveBytes(ArchiveFormat::Cpio, applicationPayloadItems()));
    EXPECT_TRUE(unarchive(folder_ / "Demo.pkg"));
    // The new application holds neither old.txt nor Locked, so they would survive if the new one
    // were merged into the old one instead of replacing it.
    EXPECT_FALSE(fs::exists(destination() / "Demo.app/old.txt"));
    EXPECT_FALSE(fs::exists(destination() / "Demo.app/Locked"));
    EXPECT_TRUE(fs::is_regular_file(destination() / "Demo.app/Contents/MacOS/Demo"));
}

TEST_F(PKGUnarchiverTest, NoSetIdProgramsArrive)
{
    // cpio keeps set-user-ID and set-group-ID bits for a payload whose owner is the user
    // (root included); the copy in the destination keeps the rwx bits only, which are what
    // the application was signed with.
    const fs::path app = folder_ / "build/Demo.app";
    makeApplication(app);
    writeFile(app / "Contents/MacOS/helper", "#!/bin/sh\n", 0755);
    fs::create_directories(app / "Contents/Shared");
    // Set explicitly because create_directories is subject to the umask, and the folder has to be
    // signed with exactly 0777.
    fs::permissions(app / "Contents/Shared", fs::perms(0777));
    signer_.sign(app);
    auto items = applicationPayloadItems();
    // The special bits are added to the payload's items after signing: 06755 is set-user-ID and
    // set-group-ID on top of 0755, and 01777 is the sticky bit on top of 0777. Keeping the rwx
    // bits alone gives back 0755 and 0777.
    for (auto& item : items) {
        if (item.name.ends_with("/helper")) {
            item.mode = 06755;
        } else if (item.name.ends_with("/Shared/")) {
            item.mode = 01777;
        }
    }
    writePackage(folder_ / "Demo.pkg", "Payload", archiveBytes(ArchiveFormat::Cpio, items));
    EXPECT_TRUE(unarchive(folder_ / "Demo.pkg"));
    EXPECT_EQ(modeOf(destination() / "Demo.app/Contents/MacOS/helper"), 0755u);
    EXPECT_EQ(modeOf(destination() / "Demo.app/Contents/Shared"), 0777u);
    EXPECT_EQ(modeOf(destination() / "Demo.app/Contents/MacOS/Demo"), 0755u);
}

TEST_F(PKGUnarchiverTest, ReadOnlyFoldersOfThePayload)
{
    // Bundles often hold read-only folders; they are copied as they are and the work folder
    // holding the unpacked payload still goes (the fixture's TearDown looks for it).
    auto items = applicationPayloadItems();
    for (auto& item : items) {
        // Only the folders of the bundle become read-only; "." and "./Applications" around it keep
        // their modes.
        if (item.kind == ArchiveItem::Kind::Folder && item.name.find("Demo.app") != std::string::npos) {
            item.mode = 0555;
        }
    }
    writePackage(folder_ / "Demo.pkg", "Payload", archiveBytes(ArchiveFormat::Cpio, items));
    EXPECT_TRUE(unarchive(folder_ / "Demo.pkg"));
    // A 0555 folder that still has its contents shows that the copy filled it before taking the
    // write bit away.
    EXPECT_EQ(modeOf(destination() / "Demo.app/Contents"), 0555u);
    EXPECT_EQ(readFile(destination() / "Demo.app/Contents/Resources/readme.txt"), "read me\n");
}

// A package that must fail and the traces it must leave. The last progress value tells the step
// that failed: after 5 it was the expansion, after 40 the search for a payload, after 50 the
// extraction, after 75 the search for an application.
struct FailureCase {
    const char* title;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*make)(const fs::path& package);
    std::vector<double> progress;
    const char* line; // "{PACKAGE}" stands for the package's address
    PIFailureCause::Kind cause;
};

class PKGFailures : public PKGUnarchiverTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PKGFailures, LogRemoveAndFail)
{
    const fs::path package = folder_ / "Demo.pkg";
    GetParam().make(package);
    LogCapture log;
    EXPECT_FALSE(unarchive(package));
    EXPECT_EQ(progress_, GetParam().progress);
    std::string line = GetParam().line;
    if (auto at = line.find("{PACKAGE}"); at != std::string::npos) {
        // The placeholder is 9 characters long, braces included. The log gives the package as a
        // file URL and not as a path.
        line.replace(at, 9, URL::fileURL(package).absoluteString());
    }
    // Stops the test here, because back() on an empty list would be undefined.
    ASSERT_FALSE(log.lines().empty());
    // Just the last line is compared, so the steps before it may log details of their own.
    EXPECT_EQ(log.lines().back(), line);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_TRUE(entryNames(destination()).empty());
    EXPECT_EQ(notes_.cause.kind, GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PKGFailures,
    ::testing::Values(
        FailureCase{"DamagedPackage",
                    [](const fs::path& package) {
                        // Built as a real package and damaged afterwards, so the cause is
                        // UnpackFailed; the plain text of the next case was never an archive and
                        // gives NotAnArchive.
                        writePackage(package, "Payload", std::string(5000, 'p'));
                        damageFile(package);
                    },
                    {5},
                    "Failed to expand PKG file: {PACKAGE}",
                    PIFailureCause::Kind::UnpackFailed},
        FailureCase{"NotAPackage",
                    [](const fs::path& package) { writeFile(package, "plain text"); },
                    {5},
                    "Failed to expand PKG file: {PACKAGE}",
                    PIFailureCause::Kind::NotAnArchive},
        FailureCase{"ScriptsOnly",
                    [](const fs::path& package) { writePackage(package, std::nullopt, ""); },
                    {5, 40},
                    "Failed to find Payload in expanded PKG",
                    PIFailureCause::Kind::DamagedPackage},
        FailureCase{"PayloadWithoutApplication",
                    [](const fs::path& package) {
                        // The payload is sound and gets extracted, so 75 is reported and the run
                        // ends at the search for an application.
                        writePackage(package, "Payload",
                                     archiveBytes(ArchiveFormat::Cpio, {folderItem("./usr/share/doc"),
                                                                        fileItem("./usr/share/doc/readme", "doc")}));
                    },
                    {5, 40, 50, 75},
                    "No application found in extracted Payload",
                    PIFailureCause::Kind::NoApplication},
        FailureCase{"EmptyPayload",
                    [](const fs::path& package) {
                        // An archive without entries counts as a failed extraction: 75 is not
                        // reported, and the message is that of an unreadable payload.
                        writePackage(package, "Payload", archiveBytes(ArchiveFormat::Cpio, {}));
                    },
                    {5, 40, 50},
                    "Failed to extract Payload",
                    PIFailureCause::Kind::DamagedPackage},
        // "Payload.gz" goes through gunzip, which refuses what is no gzip stream (cpio alone
        // would have read this plain archive).
        FailureCase{"PayloadGzHoldingNoGzipStream",
                    [](const fs::path& package) {
                        writePackage(package, "Payload.gz",
                                     archiveBytes(ArchiveFormat::Cpio, {folderItem("Demo.app"),
                                                                        fileItem("Demo.app/Info.plist", "<plist/>")}));
                    },
                    {5, 40, 50},
                    "Failed to extract Payload",
                    PIFailureCause::Kind::DamagedPackage},
        FailureCase{"TruncatedGzipPayload",
                    [](const fs::path& package) {
                        // Half of the stream still begins like gzip data, so it passes for a
                        // compressed payload and fails during decompression. The checksum and
                        // length that close a gzip stream are cut off.
                        std::string payload = archiveBytes(ArchiveFormat::Cpio,
                                                           {fileItem("Demo.app/a", std::string(100000, 'a')),
                                                            fileItem("Demo.app/b", std::string(100000, 'b'))},
                                                           true);
                        writePackage(package, "Payload.gz", payload.substr(0, payload.size() / 2));
                    },
                    {5, 40, 50},
                    "Failed to extract Payload",
                    PIFailureCause::Kind::DamagedPackage}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

// The application taken from the payload is assessed once it lies in the destination: one
// whose program was replaced after signing fails the unpacking, logged, work folder gone.
TEST_F(PKGUnarchiverTest, AnApplicationChangedAfterSigningIsRefused)
{
    auto items = applicationPayloadItems();
    for (auto& item : items) {
        // Only the packed copy of the program changes. The signature was made over the original
        // contents, so it no longer fits what gets extracted.
        if (item.name.ends_with("/Contents/MacOS/Demo")) {
            item.contents = "#!/bin/sh\necho replaced\n";
        }
    }
    writePackage(folder_ / "Demo.pkg", "Payload", archiveBytes(ArchiveFormat::Cpio, items));
    LogCapture log;
    EXPECT_FALSE(unarchive(folder_ / "Demo.pkg"));
    EXPECT_EQ(notes_.cause.kind, PIFailureCause::Kind::SignatureRejected);
    EXPECT_TRUE(delivered_.empty());
    // The list stops at 75, so 95 is reported only after the application has been copied and
    // accepted.
    EXPECT_EQ(progress_, (std::vector<double>{5, 40, 50, 75}));
    EXPECT_TRUE(log.contains("Application in the PKG refused: " + (destination() / "Demo.app").string()));
}

// cpio gives no reason when it fails; a payload whose rest finds no room on the target's disk
// failed for a full disk, and says so.
TEST_F(PKGUnarchiverTest, APayloadWithoutRoomOnTheDiskTellsIt)
{
    const std::string noise = incompressibleBytes(1 << 20);
    writeFile(folder_ / "Payload", archiveBytes(ArchiveFormat::Cpio, {fileItem("./noise.bin", noise)}));
    // The disk offers 256 << 10, or 262144 bytes, a quarter of the 1048576 bytes of noise. The
    // payload itself lies outside it, so room runs out while extracting and not while preparing
    // the test.
    SmallDisk disk(folder_ / "disk", 256 << 10);
    // Where no small disk can be mounted, the test is skipped and not failed.
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small disk here (" << disk.failure() << ")";
    }
    fs::create_directories(folder_ / "disk/target");
    PIFailureCause cause;
    PIPKGUnarchiver::extractPayload(folder_ / "Payload", folder_ / "disk/target", &cause);
    EXPECT_EQ(cause, PIFailureCause(PIFailureCause::Kind::NoSpace, folder_ / "disk/target"));

    // With room, nothing is said.
    PIFailureCause none;
    fs::create_directories(folder_ / "roomy");
    // The same payload extracts where there is room, which shows that the failure above came from
    // the disk and not from the archive. The cause must stay at its initial Unknown after a
    // success.
    EXPECT_TRUE(PIPKGUnarchiver::extractPayload(folder_ / "Payload", folder_ / "roomy", &none));
    EXPECT_EQ(none.kind, PIFailureCause::Kind::Unknown);
}

TEST_F(PKGUnarchiverTest, APayloadThatIsNoRegularFileIsNotOpened)
{
    // A package whose payload is a link to a named pipe (or a device, or the terminal): its
    // reading could wait for ever. A writer waits on the pipe and notes whether anyone opened
    // it before the unarchiver had ended; the test itself opens it last, to let the writer go.
    const fs::path pipe = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    writeArchive(folder_ / "Demo.pkg", ArchiveFormat::Xar,
                 {fileItem("Distribution", "<installer-gui-script/>"), folderItem("demo.pkg/"),
                  fileItem("demo.pkg/PackageInfo", "<pkg-info/>"), linkItem("demo.pkg/Payload", pipe.string())});
    // Shared between the test and the writer thread, hence atomic: the test sets finished, the
    // writer sets openedBeforeTheEnd.
    std::atomic<bool> finished{false};
    std::atomic<bool> openedBeforeTheEnd{false};
    std::thread writer([&] {
        for (;;) {
            // Opening a pipe for writing blocks until someone opens it for reading, so returning
            // from this call is itself the sign that a reader came.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
            // A reader that came after the unarchiver had ended is the test itself, and the thread
            // may go. An earlier one is noted, and the loop waits for the next.
            if (finished) {
                return;
            }
            openedBeforeTheEnd = true;
        }
    });
    LogCapture log;
    const bool result = unarchive(folder_ / "Demo.pkg");
    // Must be set before the pipe is opened below, or the writer would take the test's own opening
    // for one by the unarchiver and then wait again.
    finished = true;
    // With O_NONBLOCK the reading end opens at once, even if the writer has not reached its open
    // yet. It is closed only after join: the writer needs a reader to get out of its open, and
    // closing earlier could leave join waiting for ever.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);

    EXPECT_FALSE(openedBeforeTheEnd) << "the payload's pipe was opened";
    EXPECT_FALSE(result);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), "Failed to extract Payload");
    // Reaching 50 shows that the search accepts the link as a payload by its name; it is the
    // extraction that refuses it.
    EXPECT_EQ(progress_, (std::vector<double>{5, 40, 50}));
}

TEST_F(PKGUnarchiverTest, MissingPackageTool)
{
    writePackage(folder_ / "Demo.pkg", "Payload", archiveBytes(ArchiveFormat::Cpio, applicationPayloadItems()));
    TemporaryDirectory emptyTools("no-tools");
    ScopedEnvironment tools("PI_TOOLS_DIR", emptyTools.path().string());
    LogCapture log;
    EXPECT_FALSE(unarchive(folder_ / "Demo.pkg"));
    // The message gives the tool's usual system path, although PI_TOOLS_DIR makes the lookup go to
    // the empty folder. Exactly these two lines are expected, first the reason and then the failed
    // step.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"pkgutil not found at /usr/sbin/pkgutil",
                                                     "Failed to expand PKG file: " +
                                                         URL::fileURL(folder_ / "Demo.pkg").absoluteString()}));
}

// Payload entries that climb out of the extraction folder; "{OUTSIDE}" stands for the absolute
// path of a folder beside the destination.
struct ClimbCase {
    // Names the test in both suites that run these cases, PKGClimbing and SystemCpio.
    const char* title;
    std::vector<ArchiveItem> items;
};

// Fills in the placeholder in names, as in AbsolutePath, and in link targets, as in ThroughLink.
// The items are taken by value, so the shared climbCases stay as they are and each suite can put
// in its own folder.
std::vector<ArchiveItem> withOutside(std::vector<ArchiveItem> items, const fs::path& outside)
{
    for (auto& item : items) {
        for (std::string* text : {&item.name, &item.contents}) {
            if (auto at = text->find("{OUTSIDE}"); at != std::string::npos) {
                text->replace(at, 9, outside.string());
            }
        }
    }
    return items;
}

// Both suites extract two levels below the folder that holds "outside", which is what the relative
// cases count on. In LinkChainClimbing "here" is the extraction folder itself, so "up", with the
// target "here/../..", climbs two levels from it, and "up/outside/evil" ends as a file in
// "outside".
const std::vector<ClimbCase> climbCases{
    {"DotDot", {fileItem("../../outside/evil", "x")}},
    {"AbsolutePath", {fileItem("{OUTSIDE}/evil", "x")}},
    {"ThroughLink", {linkItem("out", "{OUTSIDE}"), fileItem("out/evil", "x")}},
    {"ThroughRelativeLink", {linkItem("out", "../../outside"), fileItem("out/evil", "x")}},
    {"LinkChainClimbing", {linkItem("here", "."), linkItem("up", "here/../.."), fileItem("up/outside/evil", "x")}},
};

class PKGClimbing : public PKGUnarchiverTest, public ::testing::WithParamInterface<ClimbCase> {};

TEST_P(PKGClimbing, PayloadIsNotExtracted)
{
    // The work folder lies in the temporary folder, so "outside" is "../../outside" seen from
    // the extraction folder (work folder / "PayloadExtracted").
    const fs::path outside = StandardFolders::temporary() / "outside";
    fs::create_directories(outside);
    // A file that is already there reveals overwriting and deletion, where an empty folder would
    // reveal only additions.
    writeFile(outside / "target", "outside");
    auto items = applicationPayloadItems();
    auto hostile = withOutside(GetParam().items, outside);
    // The hostile entries go in after "." and "./Applications" and before the signed application.
    // An unarchiver that merely skipped them would still deliver Demo.app, whereas the test
    // demands that the whole payload is refused.
    items.insert(items.begin() + 2, hostile.begin(), hostile.end());
    writePackage(folder_ / "Demo.pkg", "Payload", archiveBytes(ArchiveFormat::Cpio, items));

    LogCapture log;
    EXPECT_FALSE(unarchive(folder_ / "Demo.pkg"));
    EXPECT_TRUE(log.contains("Failed to extract Payload"));
    EXPECT_EQ(entryNames(outside), std::vector<std::string>{"target"});
    EXPECT_EQ(readFile(outside / "target"), "outside");
    EXPECT_TRUE(entryNames(destination()).empty());
    // This folder lies in the temporary folder and not in folder_, so the fixture does not remove
    // it. The next case expects to find nothing but "target" in it.
    fs::remove_all(outside);
}

INSTANTIATE_TEST_SUITE_P(Cases, PKGClimbing, ::testing::ValuesIn(climbCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.title); });

// The system's cpio, on its own, refuses the same entries: a second line of defence.
class SystemCpio : public ::testing::TestWithParam<ClimbCase> {};

TEST_P(SystemCpio, ExtractsNothingOutsideByDefault)
{
    TemporaryDirectory folder("cpio");
    const fs::path outside = folder / "outside";
    // The extra "work" level gives the same depth as in the unarchiver, so "../../outside" leads
    // from here to the folder prepared above.
    const fs::path target = folder / "work/PayloadExtracted";
    fs::create_directories(outside);
    fs::create_directories(target);
    writeFile(outside / "target", "outside");
    auto items = withOutside(GetParam().items, outside);
    writeFile(folder / "payload", archiveBytes(ArchiveFormat::Cpio, items));
    ProcessOptions options;
    options.workingDirectory = target;
    options.discardStandardError = true;
    // The shell is there for the input redirection. The paths are passed as arguments, with "sh"
    // as $0, the payload as $1 and cpio as $2, so their characters are not read as shell syntax.
    ASSERT_TRUE(runProcess(systemToolPath(SystemTool::Shell),
                           {"-c", "\"$2\" -idm < \"$1\"", "sh", (folder / "payload").string(),
                            systemToolPath(SystemTool::Cpio).string()},
                           options));
    EXPECT_EQ(entryNames(outside), std::vector<std::string>{"target"});
    EXPECT_EQ(readFile(outside / "target"), "outside");
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemCpio, ::testing::ValuesIn(climbCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.title); });

TEST(PKGWorkFolder, IsPrivateAndNamedByAnUpperCaseUuid)
{
    auto first = PIPKGUnarchiver::createUniqueTempDirectory();
    auto second = PIPKGUnarchiver::createUniqueTempDirectory();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The work folder has to lie directly in the temporary folder; the PKGClimbing cases depend on
    // that depth.
    EXPECT_EQ(first->parent_path(), StandardFolders::temporary());
    EXPECT_TRUE(std::regex_match(first->filename().string(),
                                 std::regex("PKGExtract_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << *first;
    EXPECT_TRUE(fs::is_directory(*first));
    // Nobody but the owner can look into the unpacked package or swap files in it.
    EXPECT_EQ(modeOf(*first), 0700u);
    // No fixture cleans up here, and a folder left behind would make TearDown fail in later tests
    // that look for this prefix.
    fs::remove_all(*first);
    fs::remove_all(*second);
}

// A folder tree and the path a search must return from it, relative to the folder the entries were
// laid out in; std::nullopt means no result. Both search suites below use it.
struct LayoutCase {
    const char* title;
    std::vector<std::string> entries; // folders end with "/"; "name -> target" is a link
    std::optional<std::string> expected;
};

// Creates the entries in the given order. Link targets are stored as written and resolve from the
// link's folder: "Library/Application Support -> ../.stash" leads to ".stash" beside "Library".
// The folder above a link is created first, as create_symlink does not do that.
void makeLayout(const fs::path& root, const std::vector<std::string>& entries)
{
    for (const auto& entry : entries) {
        if (auto arrow = entry.find(" -> "); arrow != std::string::npos) {
            fs::create_directories((root / entry.substr(0, arrow)).parent_path());
            fs::create_symlink(entry.substr(arrow + 4), root / entry.substr(0, arrow));
        } else if (entry.back() == '/') {
            fs::create_directories(root / entry);
        } else {
            writeFile(root / entry, "x");
        }
    }
}

class FindApplication : public ::testing::TestWithParam<LayoutCase> {};

// The payload is unpacked into "payload"; beside it, "outside" holds a signed application of
// someone else's that links in the payload may point at.
TEST_P(FindApplication, InAnUnpackedPayload)
{
    TemporaryDirectory folder("find-app");
    // It lies beside the payload, so a link at the payload's top level reaches it with
    // "../outside" and one a folder deeper with "../../outside".
    makeLayout(folder / "outside", {"Signed.app/Contents/"});
    const fs::path payload = folder / "payload";
    fs::create_directories(payload);
    makeLayout(payload, GetParam().entries);
    auto found = PIPKGUnarchiver::findApplicationInDirectory(payload);
    if (GetParam().expected) {
        // The result is compared with the path through the payload as laid out, so an application
        // behind an accepted link must come back under the link's name and not under the resolved
        // one.
        EXPECT_EQ(found, payload / *GetParam().expected);
    } else {
        EXPECT_FALSE(found.has_value()) << *found;
    }
}

// The top level wins over "Applications", whatever the order of the entries. Hidden folders are
// passed over, yet "Library/Application Support" may be a link to ".stash", since that target
// still lies inside the payload; the same link to "../../outside" leaves it and yields nothing. A
// link that is itself named like an application is not accepted, and the search goes on to a real
// one, as with "opt/Demo.app".
INSTANTIATE_TEST_SUITE_P(
    Cases, FindApplication,
    ::testing::Values(
        LayoutCase{"TopLevelFirst", {"Applications/Other.app/", "Demo.app/"}, "Demo.app"},
        LayoutCase{"ApplicationsFolder", {"Applications/Demo.app/Contents/"}, "Applications/Demo.app"},
        LayoutCase{"DeepAndUpperCase", {"opt/vendor/Tool.APP/"}, "opt/vendor/Tool.APP"},
        LayoutCase{"HiddenSkipped", {".cache/Hidden.app/"}, std::nullopt},
        LayoutCase{"UsualFolderBehindALink",
                   {".stash/Demo.app/", "Library/Application Support -> ../.stash"},
                   "Library/Application Support/Demo.app"},
        LayoutCase{"NoApplication", {"usr/share/doc/readme"}, std::nullopt},
        LayoutCase{"LinkNamedLikeAnApplication", {"Evil.app -> ../outside/Signed.app"}, std::nullopt},
        LayoutCase{"DeepLinkNamedLikeAnApplication",
                   {"Applications/Evil.app -> ../../outside/Signed.app"},
                   std::nullopt},
        LayoutCase{"LinkPassedOverForARealOne", {"Evil.app -> ../outside/Signed.app", "opt/Demo.app/"}, "opt/Demo.app"},
        LayoutCase{"ApplicationsFolderLinkedOutside", {"Applications -> ../outside"}, std::nullopt},
        LayoutCase{"UsualFolderLinkedOutside", {"Library/Application Support -> ../../outside"}, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

// Covers the step between 40 and 50 of a run, the search for the payload in the expanded package.
class FindPayload : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FindPayload, InAnExpandedPackage)
{
    TemporaryDirectory folder("find-payload");
    makeLayout(folder / "expanded", GetParam().entries);
    fs::create_directories(folder / "expanded");
    // The search is given the folder above "expanded" and looks into that subfolder itself, which
    // is why the expected path contains it.
    auto found = PIPKGUnarchiver::findPayloadInExpandedPKG(folder.path());
    if (GetParam().expected) {
        EXPECT_EQ(found, folder / "expanded" / *GetParam().expected);
    } else {
        EXPECT_FALSE(found.has_value()) << *found;
    }
}

// The names "Payload" and "Payload.gz" must match exactly, including case, so "payload" and
// "Payload.bz2" do not count. A hidden component is skipped, but a component that is a link to it
// is followed, and the result keeps the link's name: "demo.pkg/Payload" and not ".real/Payload".
INSTANTIATE_TEST_SUITE_P(
    Cases, FindPayload,
    ::testing::Values(LayoutCase{"Component", {"Distribution", "demo.pkg/Bom", "demo.pkg/Payload"}, "demo.pkg/Payload"},
                      LayoutCase{"Gzip", {"demo.pkg/Payload.gz"}, "demo.pkg/Payload.gz"},
                      LayoutCase{"TopLevel", {"Payload"}, "Payload"},
                      LayoutCase{"HiddenSkipped", {".demo.pkg/Payload"}, std::nullopt},
                      LayoutCase{"ComponentBehindALink", {".real/Payload", "demo.pkg -> .real"}, "demo.pkg/Payload"},
                      LayoutCase{"OtherNames", {"demo.pkg/Payload.bz2", "demo.pkg/payload"}, std::nullopt},
                      LayoutCase{"ScriptsOnly", {"demo.pkg/Scripts/postinstall"}, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

} // namespace
