// The delivered file's name: the server's suggestion reduced to one safe component, and a
// free name when the suggestion is taken. For both kinds of transfer.

#include "tests/Fardel/DownloadTestSupport.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>

namespace fardel {

namespace fs = std::filesystem;

namespace {

// One row of the naming table. The test serves contentDisposition (no header when empty) at path
// and expects the delivered file to be called expectedName. The name field becomes part of the
// test's own name, so it may hold only letters, digits and underscores.
struct NameCase {
    const char* name;
    std::optional<std::string> contentDisposition;
    const char* path;
    const char* expectedName;
};

// A case of a table, run for each kind of transfer.
template <typename Case> struct ForEachKind {
    // Decides how the test server answers HEAD: 200 when true, 405 when false, which leaves the
    // library with a single stream.
    bool sliced;
    Case name;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as ForEachKind.
template <typename Case> void PrintTo(const ForEachKind<Case>& value, std::ostream* out)
{
    *out << (value.sliced ? "sliced " : "single stream ") << value.name.name;
}

// Takes the table by reference to an array so that N is deduced. The result holds the whole table
// for the sliced kind first, then again for the single stream: 16 rows give 32 parameters.
template <typename Case, std::size_t N> std::vector<ForEachKind<Case>> forEachKind(const Case (&cases)[N])
{
    std::vector<ForEachKind<Case>> all;
    for (bool sliced : {true, false}) {
        for (const auto& name : cases) {
            all.push_back({sliced, name});
        }
    }
    return all;
}

// GoogleTest requires the names within one instantiation to be unique. The prefix keeps the two
// runs of a row apart, as in SlicedPathComponent and SingleStreamPathComponent.
template <typename Case> std::string kindAndName(const ::testing::TestParamInfo<ForEachKind<Case>>& info)
{
    return std::string(info.param.sliced ? "Sliced" : "SingleStream") + info.param.name.name;
}

class DeliveredName : public ::testing::TestWithParam<ForEachKind<NameCase>> {};

TEST_P(DeliveredName, IsOneSafeComponentInsideTheTemporaryFolder)
{
    const auto& [sliced, nameCase] = GetParam();
    // Declared before the server because the handler reads it by reference from the server's
    // threads: locals are destroyed in reverse order, so the server goes first.
    ServedFile file;
    file.content = patternedContent(20000, 71);
    file.headStatus = sliced ? 200 : 405;
    file.contentDisposition = nameCase.contentDisposition;
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    // The query makes the address differ between the kinds. No expected name contains it, so this
    // also checks that a query stays out of the file name.
    auto task = Fardel::download(server.url(std::string(nameCase.path) + (sliced ? "?kind=sliced" : "?kind=full")));
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(completion->file->parent_path(), temporaryFolder());
    EXPECT_EQ(completion->file->filename().string(), nameCase.expectedName);
    EXPECT_EQ(readWhole(*completion->file), file.content);
    // Nothing went anywhere else: the folders above hold no new file.
    EXPECT_FALSE(fs::exists(temporaryFolder().parent_path() / "escape.bin"));
    // The climbing names go up two levels, so "../../escape.bin" taken literally would land here;
    // the check before this one covers a climb of one level.
    EXPECT_FALSE(fs::exists(temporaryFolder().parent_path().parent_path() / "escape.bin"));
    // Several rows expect the same name, and each row runs twice. A file left behind would make
    // the name taken, and a later run would get a numbered one.
    fs::remove(*completion->file);
}

// The backslash row passes through two layers of escaping: four backslashes in the source are two
// in the header, which a quoted string reads as one. The encoded rows hide their slashes as %2F,
// so they show a separator only after decoding.
const NameCase nameCases[] = {
    {"PathComponent", std::nullopt, "/names/setup-1.zip", "setup-1.zip"},
    {"QuotedDisposition", "attachment; filename=\"Product Setup.zip\"", "/names/a", "Product Setup.zip"},
    {"BareDisposition", "attachment; filename=bare.zip", "/names/b", "bare.zip"},
    {"ExtendedBeatsPlain", "attachment; filename=\"plain.zip\"; filename*=UTF-8''%E5%AE%89%E8%A3%85.zip", "/names/c",
     "安装.zip"},
    {"ClimbingOut", "attachment; filename=\"../../escape.bin\"", "/names/d", "escape.bin"},
    {"ClimbingOutEncoded", "attachment; filename*=UTF-8''..%2F..%2Fescape.bin", "/names/e", "escape.bin"},
    {"AbsolutePath", "attachment; filename=\"/etc/passwd\"", "/names/f", "passwd"},
    {"BackslashPath", "attachment; filename=\"..\\\\..\\\\escape.bin\"", "/names/g", "escape.bin"},
    {"OnlyDotsFallsBackToThePath", "attachment; filename=\"..\"", "/names/fallback.bin", "fallback.bin"},
    {"EncodedSlashInThePath", std::nullopt, "/names/x%2F..%2Fescape.bin", "escape.bin"},
    {"NoNameAtAll", std::nullopt, "/", "download"},
    // Names the library uses for files of its own: the server's file is delivered all the same.
    {"NamedLikeTheSliceRecord", std::nullopt, "/names/temp.plist", "temp.plist"},
    {"DispositionNamingTheSliceRecord", "attachment; filename=temp.plist", "/names/h", "temp.plist"},
    {"NamedLikeTheDataFile", std::nullopt, "/names/download.data", "download.data"},
    {"NamedLikeTheEntityRecord", std::nullopt, "/names/entity.plist", "entity.plist"},
    {"NamedLikeTheResumeRecord", std::nullopt, "/names/ResumeData", "ResumeData"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeliveredName, ::testing::ValuesIn(forEachKind(nameCases)), kindAndName<NameCase>);

class TakenName : public ::testing::TestWithParam<bool> {};

TEST_P(TakenName, TheFileArrivesUnderTheFirstFreeNumberedName)
{
    const bool sliced = GetParam();
    // Used only in the address, to tell the two kinds apart; the file name under test is the last
    // path component.
    const std::string folderName = sliced ? "taken-sliced" : "taken-full";
    const fs::path existing = temporaryFolder() / "setup.zip";
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the download starts.
        std::ofstream(existing) << "someone else's file";
    }
    ServedFile file;
    file.content = patternedContent(30000, 81);
    file.headStatus = sliced ? 200 : 405;
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    auto task = Fardel::download(server.url("/" + folderName + "/setup.zip"));
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    // The number goes before the extension, and counting starts at 1.
    EXPECT_EQ(*completion->file, temporaryFolder() / "setup (1).zip");
    EXPECT_EQ(readWhole(*completion->file), file.content);
    EXPECT_EQ(readWhole(existing), "someone else's file");
    fs::remove(existing);
    // If this file stayed, "setup (1).zip" would be taken as well and the run for the other kind
    // would miss its expected name.
    fs::remove(*completion->file);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TakenName, ::testing::Values(true, false),
                         [](const auto& testInfo) { return testInfo.param ? "Sliced" : "SingleStream"; });

// Encodes byte by byte for the filename*= form, so a multi-byte character travels as plain ASCII:
// "安" becomes %E5%AE%89.
std::string percentEncoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // The bytes must be unsigned: where char is signed, 0xE5 would be negative, which std::isalnum
    // does not accept and which would index before the start of hex. As unsigned, 0xE5 gives
    // hex[14] and hex[5], "E5".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Names at the longest a file name may be (255 bytes): a longer suggestion is cut to fit, and
// a free numbered name is cut to fit as well; a cut never ends inside a UTF-8 character.
struct LongNameCase {
    const char* name;
    std::string suggested;
    // When true, a file called suggested is created first, so that name must itself fit in 255
    // bytes.
    bool alreadyTaken;
    std::string expected;
};

class LongName : public ::testing::TestWithParam<ForEachKind<LongNameCase>> {};

TEST_P(LongName, IsCutToFitAndTheFileIsDelivered)
{
    const auto& [sliced, longName] = GetParam();
    // Guards the table: a row expecting a name over the limit could never pass, and this reports
    // the row as wrong rather than the library.
    ASSERT_LE(longName.expected.size(), 255u) << "the case itself";
    const fs::path taken = temporaryFolder() / longName.suggested;
    if (longName.alreadyTaken) {
        // Reached only for rows whose suggestion is exactly 255 bytes. A longer name could not be
        // created, and the stream would fail without a word.
        std::ofstream(taken) << "someone else's file";
    }
    ServedFile file;
    file.content = patternedContent(40000, 82);
    file.headStatus = sliced ? 200 : 405;
    file.contentDisposition = "attachment; filename*=UTF-8''" + percentEncoded(longName.suggested);
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    auto task = Fardel::download(server.url(std::string("/long-names/") + longName.name));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(completion->file->parent_path(), temporaryFolder());
    EXPECT_EQ(completion->file->filename().string(), longName.expected);
    EXPECT_EQ(readWhole(*completion->file), file.content);
    if (longName.alreadyTaken) {
        // The file already there must keep its content: the download may neither replace it nor
        // append to it.
        EXPECT_EQ(readWhole(taken), "someone else's file");
        fs::remove(taken);
    }
    fs::remove(*completion->file);
}

// "安" takes three bytes: a stem of "ab" and 83 of them with ".zip" is 255 bytes; " (1)" needs 4
// more, so the stem keeps 81 of them (a cut at 247 bytes would end inside the 82nd).
const std::string han = "\xE5\xAE\x89";
// Has to stay below han, since both are initialised at run time in the order they appear here. The
// extension survives each cut: 300 letters become 251 plus ".zip", 255 bytes. Of 100 three-byte
// characters, 83 fit in the same 251 bytes (249 used), so that name ends up at 253 bytes. Without
// an extension, " (1)" alone takes 4 bytes and leaves 251 for the stem.
const LongNameCase longNameCases[] = {
    {"LongestNameFree", std::string(251, 'a') + ".zip", false, std::string(251, 'a') + ".zip"},
    {"LongerThanAnyNameIsCut", std::string(300, 'a') + ".zip", false, std::string(251, 'a') + ".zip"},
    {"LongerMultiByteNameIsCutBetweenCharacters", repeated(han, 100) + ".zip", false, repeated(han, 83) + ".zip"},
    {"LongestNameTaken", std::string(251, 'a') + ".zip", true, std::string(247, 'a') + " (1).zip"},
    {"LongestMultiByteNameTaken", "ab" + repeated(han, 83) + ".zip", true, "ab" + repeated(han, 81) + " (1).zip"},
    {"LongestNameWithoutExtensionTaken", std::string(255, 'n'), true, std::string(251, 'n') + " (1)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LongName, ::testing::ValuesIn(forEachKind(longNameCases)), kindAndName<LongNameCase>);

} // namespace

} // namespace fardel
