/*
 * Runs ZipArchive::unzipFileAtPath on archives built in a temporary folder and checks both what
 * lands on disk and what the callbacks report. Tests go through extract(), which records the
 * callbacks in an Extracted and checks the callback contract itself, so a test only states what
 * its archive should lead to. The parameterized suites keep their archives or settings in case
 * tables, and the table's title or values become part of the test name. They cover expansion
 * limits, entries and links that lead out of the destination, folder modes, overwriting and
 * damaged input.
 */
#include "ProductInstaller/Unarchiving/ZipArchive.h"
#include "tests/TestSupport/DecompressionBombs.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// What one extraction reported. The defaults describe a run whose completion callback never came:
// zero completions and no success, so such a run cannot pass for a good one.
struct Extracted {
    struct Progress {
        std::string entry;
        long number;
        long total;
        // Lets a test compare the whole progress list, order included, with one EXPECT_EQ.
        bool operator==(const Progress&) const = default;
    };
    std::vector<Progress> progress;
    int completions = 0;
    bool succeeded = false;
    std::optional<std::string> error;
    std::optional<ZipArchive::Failure::Kind> failureKind;
    bool returned = false;
};

// Holds the rules common to every extraction: completion comes exactly once, after the last
// progress call, and its success flag equals the returned value. The callbacks write to a local by
// reference and the counts are checked right after the call, so they must have run before
// unzipFileAtPath returns. The checks are EXPECT_ because ASSERT_ cannot be used in a function
// that returns a value.
Extracted extract(const fs::path& zip, const fs::path& destination, bool overwrite = true)
{
    Extracted run;
    run.returned = ZipArchive::unzipFileAtPath(
        zip, destination, overwrite, std::nullopt,
        [&](const std::string& entry, const ZipArchive::EntryInfo&, long number, long total) {
            EXPECT_EQ(run.completions, 0) << "progress after completion";
            run.progress.push_back({entry, number, total});
        },
        [&](const fs::path& path, bool succeeded, const std::optional<ZipArchive::Failure>& error) {
            // Completion names the archive, not the destination folder.
            EXPECT_EQ(path, zip);
            ++run.completions;
            run.succeeded = succeeded;
            if (error) {
                run.error = error->message;
                run.failureKind = error->kind;
            }
        });
    EXPECT_EQ(run.completions, 1);
    EXPECT_EQ(run.returned, run.succeeded);
    return run;
}

TEST(ZipArchive, ReportsEachEntryThenCompletes)
{
    TemporaryDirectory folder("zip-progress");
    writeZip(folder / "Demo.zip", {folderItem("Demo.app/"), folderItem("Demo.app/Contents/"),
                                   fileItem("Demo.app/Contents/Info.plist", "<plist/>")});
    Extracted run = extract(folder / "Demo.zip", folder / "out");
    EXPECT_TRUE(run.succeeded) << run.error.value_or("");
    EXPECT_FALSE(run.error.has_value());
    // Numbers start at 1 and folder entries count too, so two folders and one file make a total of
    // 3.
    EXPECT_EQ(run.progress, (std::vector<Extracted::Progress>{{"Demo.app/", 1, 3},
                                                              {"Demo.app/Contents/", 2, 3},
                                                              {"Demo.app/Contents/Info.plist", 3, 3}}));
    EXPECT_EQ(readFile(folder / "out/Demo.app/Contents/Info.plist"), "<plist/>");
}

TEST(ZipArchive, KeepsModesLinksAndTimes)
{
    TemporaryDirectory folder("zip-modes");
    // There are no entries for Contents/MacOS or Contents/Resources, so extraction has to create
    // these parents itself. Modes such as 0640 and 0555 differ from the usual 0644 and 0755, so a
    // mode left at its default shows up.
    writeZip(folder / "Demo.zip",
             {folderItem("Demo.app/", 0755), fileItem("Demo.app/Contents/MacOS/Demo", "#!/bin/sh\n", 0755),
              fileItem("Demo.app/Contents/Resources/readme.txt", "read me", 0640),
              linkItem("Demo.app/Contents/Resources/current.txt", "readme.txt"),
              folderItem("Demo.app/Contents/Sealed/", 0555)});
    Extracted run = extract(folder / "Demo.zip", folder / "out");
    ASSERT_TRUE(run.succeeded) << run.error.value_or("");
    const fs::path app = folder / "out/Demo.app";
    EXPECT_EQ(modeOf(app / "Contents/MacOS/Demo"), 0755u);
    EXPECT_EQ(modeOf(app / "Contents/Resources/readme.txt"), 0640u);
    EXPECT_EQ(modeOf(app / "Contents/Sealed"), 0555u);
    // ASSERT_ because read_symlink throws on anything that is not a link.
    ASSERT_TRUE(fs::is_symlink(app / "Contents/Resources/current.txt"));
    EXPECT_EQ(fs::read_symlink(app / "Contents/Resources/current.txt"), "readme.txt");
    // Entries carry 1 June 2023, 12:00 local time.
    struct stat status {};
    ::stat((app / "Contents/MacOS/Demo").c_str(), &status);
    // Zip's basic time fields carry no time zone, so the comparison is made in local time and
    // holds whatever zone the machine is in.
    std::tm local{};
    ::localtime_r(&status.st_mtim.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0: 123 is 2023 and 5 is June.
    EXPECT_EQ(local.tm_year, 123);
    EXPECT_EQ(local.tm_mon, 5);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 12);
}

TEST(ZipArchive, FollowsLinksThatStayInside)
{
    TemporaryDirectory folder("zip-inner-link");
    // The file is named through the link Current, which points to A, so its data must arrive in
    // Versions/A/Kit. This is the permitted counterpart of the ZipClimbing cases: refusing every
    // path that passes through a link would break framework bundles.
    writeZip(folder / "Frameworks.zip",
             {folderItem("Kit.framework/Versions/A/"), linkItem("Kit.framework/Versions/Current", "A"),
              fileItem("Kit.framework/Versions/Current/Kit", "binary")});
    Extracted run = extract(folder / "Frameworks.zip", folder / "out");
    EXPECT_TRUE(run.succeeded) << run.error.value_or("");
    EXPECT_EQ(readFile(folder / "out/Kit.framework/Versions/A/Kit"), "binary");
    // The link must survive; a real folder put in its place would also let the file be written.
    EXPECT_TRUE(fs::is_symlink(folder / "out/Kit.framework/Versions/Current"));
}

// Files of 1 MiB of zeros, sharing one compressed body (entries of the central directory all
// pointing at it) or each with its own: a few make an archive like any other, hundreds would
// fill the disk from a few hundred KB.
struct BombCase {
    int copies;
    bool oneSharedBody;
};

class ZipBomb : public ::testing::TestWithParam<BombCase> {};

// Padding to four digits keeps names distinct and of equal length up to the largest case, b0000 to
// b4095. Each is 33 characters, well within the buffer.
std::vector<std::string> bodyNames(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Demo.app/Contents/Resources/b%04d", i);
        names.emplace_back(name);
    }
    return names;
}

TEST_P(ZipBomb, IsWrittenOnlyWithinTheExpansionLimits)
{
    TemporaryDirectory folder("zip-bomb");
    const int copies = GetParam().copies;
    writeFile(folder / "Demo.zip", zeroFilesZip(bodyNames(copies), 1 << 20, GetParam().oneSharedBody));
    Extracted run = extract(folder / "Demo.zip", folder / "out");
    // Eight files of 1 MiB make 8388608 bytes, under the limit of 268435456 (256 MiB). 300 files
    // make 314572800 and must be refused, however small the archive itself is. A new case with a
    // count between 8 and 256 would be under the limit yet land in the refusal branch.
    if (copies <= 8) {
        EXPECT_TRUE(run.succeeded) << run.error.value_or("");
        EXPECT_EQ(entryNames(folder / "out/Demo.app/Contents/Resources").size(), static_cast<size_t>(copies));
        EXPECT_EQ(fs::file_size(folder / "out/Demo.app/Contents/Resources/b0000"), 1u << 20);
        return;
    }
    EXPECT_FALSE(run.succeeded);
    EXPECT_NE(run.error.value_or("").find("the archive expands to more than 268435456 bytes"), std::string::npos)
        << run.error.value_or("");
    // Refused on what the directory announces, before anything is written.
    EXPECT_TRUE(entryNames(folder / "out").empty());
}

// 4096 files of 1 MiB add up to exactly 2^32 bytes, so a total kept in 32 bits would wrap to 0 and
// slip under the limit.
INSTANTIATE_TEST_SUITE_P(Cases, ZipBomb,
                         ::testing::Values(BombCase{8, true}, BombCase{300, true}, BombCase{4096, true},
                                           BombCase{8, false}, BombCase{300, false}),
                         [](const auto& testInfo) {
                             // Test names must be unique within the suite; 8 and 300 occur twice,
                             // so the kind of body is part of the name.
                             return std::to_string(testInfo.param.copies) +
                                    (testInfo.param.oneSharedBody ? "SharingOneBody" : "EachWithItsOwnBody");
                         });

// Entries that climb out of the destination; "{OUTSIDE}" stands for the absolute path of a
// folder beside it.
struct ClimbCase {
    // Becomes the test name's suffix, so it may hold only letters, digits and underscores and must
    // be unique in its table.
    const char* title;
    std::vector<ArchiveItem> items;
};

// The items with "{OUTSIDE}" in names and link targets replaced by the folder's path.
std::vector<ArchiveItem> withOutside(std::vector<ArchiveItem> items, const fs::path& outside)
{
    // The case tables are built before a test has its temporary folder, hence the placeholder. The
    // items are a copy, so the shared parameter stays unchanged.
    for (auto& item : items) {
        for (std::string* text : {&item.name, &item.contents}) {
            if (auto at = text->find("{OUTSIDE}"); at != std::string::npos) {
                // 9 is the length of "{OUTSIDE}". Only the first occurrence in each string is
                // replaced.
                text->replace(at, 9, outside.string());
            }
        }
    }
    return items;
}

class ZipClimbing : public ::testing::TestWithParam<ClimbCase> {};

// Puts the climbing items between two harmless files. first.txt must be there and last.txt must
// not, which shows that entries are handled in order, that extraction stops at the refused one and
// that what was written before it stays.
TEST_P(ZipClimbing, NothingIsWrittenOutside)
{
    TemporaryDirectory folder("zip-climb");
    const fs::path outside = folder / "outside";
    fs::create_directories(outside);
    std::vector<ArchiveItem> items{fileItem("first.txt", "fine")};
    for (const auto& item : withOutside(GetParam().items, outside)) {
        items.push_back(item);
    }
    items.push_back(fileItem("last.txt", "never reached"));
    writeZip(folder / "hostile.zip", items);

    Extracted run = extract(folder / "hostile.zip", folder / "dest");
    EXPECT_FALSE(run.succeeded);
    EXPECT_TRUE(run.error.has_value());
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(entryNames(outside).empty()) << "written outside: " << entryNames(outside).front();
    EXPECT_EQ(readFile(folder / "dest/first.txt"), "fine");
    EXPECT_FALSE(fs::exists(folder / "dest/last.txt")) << "extraction goes on after a climbing entry";
}

// The destination is dest and the target folder lies beside it, so "../outside" leads there. In
// the chain, "here/.." looks like dest when read as text, but following the link "here" to dest
// and then going up gives dest's parent, and up/outside/evil ends in the outside folder. A check
// on the text of the path alone would miss that. The last two cases write no file data: making a
// folder or a link outside counts as climbing too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipClimbing,
    ::testing::Values(ClimbCase{"DotDot", {fileItem("../outside/evil", "x")}},
                      ClimbCase{"DotDotInTheMiddle", {fileItem("a/../../outside/evil", "x")}},
                      ClimbCase{"AbsolutePath", {fileItem("{OUTSIDE}/evil", "x")}},
                      ClimbCase{"ThroughAbsoluteLink", {linkItem("out", "{OUTSIDE}"), fileItem("out/evil", "x")}},
                      ClimbCase{"ThroughRelativeLink", {linkItem("out", "../outside"), fileItem("out/evil", "x")}},
                      ClimbCase{"ThroughChainOfLinks",
                                {linkItem("here", "."), linkItem("up", "here/.."), fileItem("up/outside/evil", "x")}},
                      ClimbCase{"FolderThroughLink", {linkItem("out", "../outside"), folderItem("out/made/")}},
                      ClimbCase{"LinkThroughLink",
                                {linkItem("out", "../outside"), linkItem("out/evil", "/etc/passwd")}}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

// Folder entries whose folder a later entry replaced with a link (links themselves are
// allowed): the folder's mode, applied at the end, must not reach through the link.
class ZipFolderModes : public ::testing::TestWithParam<ClimbCase> {};

TEST_P(ZipFolderModes, NeverReachThroughALink)
{
    TemporaryDirectory folder("zip-folder-modes");
    const fs::path outside = folder / "outside";
    fs::create_directories(outside / "b");
    // Modes are set explicitly so that they do not depend on the umask, and they differ from the
    // 0777 and 0700 in the cases; a mode that reached through a link would therefore show.
    fs::permissions(outside, fs::perms(0755));
    fs::permissions(outside / "b", fs::perms(0750));
    const fs::path destination = folder / "dest";
    fs::create_directories(destination);
    fs::permissions(destination, fs::perms(0750));
    writeZip(folder / "links.zip", withOutside(GetParam().items, outside));

    Extracted run = extract(folder / "links.zip", destination);
    // Success is expected here, unlike in ZipClimbing: a link may point outside as long as nothing
    // is written through it.
    EXPECT_TRUE(run.succeeded) << run.error.value_or("");
    EXPECT_EQ(modeOf(outside), 0755u);
    EXPECT_EQ(modeOf(outside / "b"), 0750u);
    EXPECT_EQ(modeOf(destination), 0750u);
}

// In FolderReplaced, applying the remembered 0777 to dest/a would follow the new link and turn
// outside from 0755 into 0777. With the parent replaced, dest/c/b would mean outside/b and change
// 0750 to 0700. In the last case "here/" is the destination itself, whose own mode must stay 0750.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipFolderModes,
    ::testing::Values(ClimbCase{"FolderReplaced", {folderItem("a/", 0777), linkItem("a", "{OUTSIDE}")}},
                      ClimbCase{"ParentReplaced", {folderItem("c/b/", 0700), linkItem("c", "{OUTSIDE}")}},
                      ClimbCase{"RelativeLinkToParent", {folderItem("c/b/", 0700), linkItem("c", "../outside")}},
                      ClimbCase{"FolderIsTheDestination", {linkItem("here", "."), folderItem("here/", 0700)}}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

struct OverwriteCase {
    const char* title;
    bool overwrite;
    bool existingIsLink;
    // Text read through dest/a.txt afterwards. Reading follows links, so a link that was kept
    // yields the content of its target, "outside".
    std::string expected;
};

class ZipOverwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(ZipOverwrite, ReplacesOrKeepsWhatIsThere)
{
    TemporaryDirectory folder("zip-overwrite");
    writeZip(folder / "new.zip", {fileItem("a.txt", "new")});
    const fs::path destination = folder / "dest";
    const fs::path outsideFile = folder / "outside.txt";
    writeFile(outsideFile, "outside");
    if (GetParam().existingIsLink) {
        fs::create_directories(destination);
        fs::create_symlink(outsideFile, destination / "a.txt");
    } else {
        writeFile(destination / "a.txt", "old");
    }

    Extracted run = extract(folder / "new.zip", destination, GetParam().overwrite);
    // Keeping an existing file is not a failure: the run succeeds with overwrite off as well.
    EXPECT_TRUE(run.succeeded) << run.error.value_or("");
    EXPECT_EQ(readFile(destination / "a.txt"), GetParam().expected);
    EXPECT_EQ(readFile(outsideFile), "outside") << "written through a link";
    // With overwrite on, the link itself must give way to a regular file; writing through it would
    // also make a.txt read "new", but would change the file outside.
    if (GetParam().existingIsLink && GetParam().overwrite) {
        EXPECT_FALSE(fs::is_symlink(destination / "a.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipOverwrite,
                         ::testing::Values(OverwriteCase{"Replaced", true, false, "new"},
                                           OverwriteCase{"Kept", false, false, "old"},
                                           OverwriteCase{"LinkReplacedNotFollowed", true, true, "new"},
                                           OverwriteCase{"LinkKept", false, true, "outside"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.title); });

struct DamageCase {
    const char* title;
    // Prepares the archive at the given path, or leaves the path without a file. A plain function
    // pointer suffices because the lambdas in the table capture nothing.
    void (*make)(const fs::path& zip);
};

class ZipDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ZipDamaged, Fails)
{
    TemporaryDirectory folder("zip-damaged");
    const fs::path zip = folder / "Demo.zip";
    GetParam().make(zip);
    Extracted run = extract(zip, folder / "dest");
    EXPECT_FALSE(run.succeeded);
    EXPECT_TRUE(run.error.has_value());
}

// Pseudo-random bytes that deflate cannot shrink, so an archive made of them stays about as large
// as its content. The start value is fixed, so each call of the same size returns the same bytes
// and runs are repeatable. Unsigned arithmetic makes the overflow well defined, and the bytes come
// from bit 16 upwards because the low bits of such a generator repeat after short periods.
std::string incompressible(size_t size)
{
    std::string bytes(size, '\0');
    unsigned value = 12345;
    for (char& c : bytes) {
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipDamaged,
    ::testing::Values(
        DamageCase{"Missing", [](const fs::path&) {}},
        DamageCase{"Empty", [](const fs::path& zip) { writeFile(zip, ""); }},
        DamageCase{"NotAZip", [](const fs::path& zip) { writeFile(zip, "this is plain text, not an archive"); }},
        DamageCase{
            "SecondHalfOverwritten",
            [](const fs::path& zip) {
                // Two entries of 4096 bytes give an archive of more than 8 KB, so the damage falls
                // on a substantial stretch of it.
                writeZip(zip, {fileItem("a.bin", incompressible(4096)), fileItem("b.bin", incompressible(4096))});
                damageFile(zip);
            }},
        DamageCase{"DataCorrupted",
                   [](const fs::path& zip) {
                       writeZip(zip, {fileItem("a.txt", std::string(4096, 'a'))});
                       std::string bytes = readFile(zip);
                       // A local header takes 30 bytes and the name "a.txt" 5, so without an extra
                       // field the data starts at offset 35. The XOR flips every bit, so the byte
                       // is certain to change. The headers and the directory stay intact, which
                       // leaves decompression or the CRC check to notice the damage.
                       bytes[40] = static_cast<char>(bytes[40] ^ 0xFF); // inside the compressed data
                       writeFile(zip, bytes);
                   }}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

} // namespace
