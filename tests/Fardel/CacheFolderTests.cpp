// One download at a time in a cache folder: two addresses with the same path share the folder,
// so the second one waits for nothing and touches nothing of the first; it fails at once.

#include "tests/Fardel/DownloadTestSupport.h"

#include <gtest/gtest.h>

namespace fardel {

namespace fs = std::filesystem;

namespace {

constexpr char busy[] = ": 缓存目录正被另一个下载使用！";

// A file whose answers wait until the test lets them go.
struct HeldServer {
    ServedFile file;
    FaultServer server;
    std::shared_ptr<FaultServer::Gate> gate = std::make_shared<FaultServer::Gate>();

    HeldServer(std::size_t size, unsigned seed, bool sliced)
    {
        file.content = patternedContent(size, seed);
        file.headStatus = sliced ? 200 : 405;
        server.setHandler([this](const FaultServer::Request& request) {
            auto reply = file.reply(request);
            reply.gate = gate;
            return reply;
        });
        server.start();
    }
};

class SharedFolder : public ::testing::TestWithParam<bool> {};

TEST_P(SharedFolder, ASecondDownloadFailsAtOnceAndTheFirstDeliversItsOwnFile)
{
    const bool sliced = GetParam();
    LibraryLog log;
    const std::string path = sliced ? "/shared/sliced/pkg.zip" : "/shared/full/pkg.zip";
    HeldServer first(12000000, 141, sliced);
    HeldServer second(9000000, 142, sliced);
    second.gate->open();
    auto firstTask = Fardel::download(first.server.url(path));
    DownloadObserver firstObserver;
    firstObserver.start(*firstTask);
    ASSERT_TRUE(waitUntil([&] { return !first.server.requests("GET", path).empty(); }));

    auto secondTask = Fardel::download(second.server.url(path + "?token=B"));
    DownloadObserver secondObserver;
    secondObserver.start(*secondTask);
    auto refused = secondObserver.waitForCompletion();
    const std::string folder =
        (sliced ? sliceCacheFolder(first.server.url(path)) : fullCacheFolder(first.server.url(path))).string();
    const std::string subject = sliced ? "pkg.zip" : second.server.url(path + "?token=B");
    ASSERT_TRUE(
        endedWith(refused, NEError{NEFardelErrorDomain, NEFardelErrorCacheFolderInUse, subject + busy + folder}));
    EXPECT_TRUE(log.contains("【错误】" + subject + busy + folder));
    EXPECT_TRUE(second.server.requests("GET", path).empty()) << "the second download fetched data all the same";
    EXPECT_FALSE(secondTask->isRunning());
    EXPECT_TRUE(firstTask->isRunning());

    first.gate->open();
    auto delivered = firstObserver.waitForCompletion();
    ASSERT_TRUE(deliveredExactly(delivered, first.file.content));

    // Once the first is done, the second may go.
    secondTask->resume();
    auto later = secondObserver.waitForCompletion(2);
    ASSERT_TRUE(deliveredExactly(later, second.file.content));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, SharedFolder, ::testing::Values(true, false),
                         [](const auto& testInfo) { return testInfo.param ? "Sliced" : "SingleStream"; });

} // namespace

} // namespace fardel
