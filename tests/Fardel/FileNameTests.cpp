// The delivered file's name: the server's suggestion reduced to one safe component, and a
// free name when the suggestion is taken. For both kinds of transfer.

#include "tests/Fardel/DownloadTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* name;
    std::optional<std::string> contentDisposition;
    const char* path;
    const char* expectedName;
};

struct KindAndName {
    bool sliced;
    NameCase name;
};

void PrintTo(const KindAndName& value, std::ostream* out)
{
    *out << (value.sliced ? "sliced " : "single stream ") << value.name.name;
}

class DeliveredName : public ::testing::TestWithParam<KindAndName> {};

TEST_P(DeliveredName, IsOneSafeComponentInsideTheTemporaryFolder)
{
    const auto& [sliced, nameCase] = GetParam();
    ServedFile file;
    file.content = patternedContent(20000, 71);
    file.headStatus = sliced ? 200 : 405;
    file.contentDisposition = nameCase.contentDisposition;
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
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
    EXPECT_FALSE(fs::exists(temporaryFolder().parent_path().parent_path() / "escape.bin"));
    fs::remove(*completion->file);
}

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
};

std::vector<KindAndName> everyKindAndName()
{
    std::vector<KindAndName> all;
    for (bool sliced : {true, false}) {
        for (const auto& name : nameCases) {
            all.push_back({sliced, name});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, DeliveredName, ::testing::ValuesIn(everyKindAndName()), [](const auto& info) {
    return std::string(info.param.sliced ? "Sliced" : "SingleStream") + info.param.name.name;
});

class TakenName : public ::testing::TestWithParam<bool> {};

TEST_P(TakenName, TheFileArrivesUnderTheFirstFreeNumberedName)
{
    const bool sliced = GetParam();
    const std::string folderName = sliced ? "taken-sliced" : "taken-full";
    const fs::path existing = temporaryFolder() / "setup.zip";
    {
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
    EXPECT_EQ(*completion->file, temporaryFolder() / "setup (1).zip");
    EXPECT_EQ(readWhole(*completion->file), file.content);
    EXPECT_EQ(readWhole(existing), "someone else's file");
    fs::remove(existing);
    fs::remove(*completion->file);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TakenName, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sliced" : "SingleStream"; });

} // namespace
