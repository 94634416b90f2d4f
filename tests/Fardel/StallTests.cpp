// Requests that stall: a server or proxy that trickles (a byte a second, a few hundred bytes a
// second) ends each attempt after the request's time-out as surely as one that sends nothing,
// such attempts are no progress, and the budget of attempts ends the download; a slow transfer
// above the floor goes on. The time-outs are cut to a second and the budget to a few attempts,
// so that each case takes seconds.

#include "tests/Fardel/DownloadTestSupport.h"

#include "Support/HttpRequest.h"

#include <gtest/gtest.h>

namespace fardel {

namespace {

constexpr std::uint64_t budget = 3;

// A file of one range (or, without range support, one stream) whose every GET answer is paced.
struct PacedServer {
    PacedServer(std::string content, bool ranges, std::size_t bytesPerSecond)
    {
        file.content = std::move(content);
        file.headStatus = ranges ? 200 : 405;
        server.setHandler([this, bytesPerSecond](const FaultServer::Request& request) {
            auto reply = file.reply(request);
            if (request.method == "GET") {
                reply.bytesPerSecond = bytesPerSecond;
            }
            return reply;
        });
        server.start();
    }

    std::size_t gets(const std::string& path) const { return server.requests("GET", path).size(); }

    ServedFile file;
    FaultServer server; // last, so that it stops before the file its handler reads goes
};

struct StallCase {
    const char* name;
    bool sliced;
    std::size_t bytesPerSecond;
};

void PrintTo(const StallCase& value, std::ostream* out)
{
    *out << value.name;
}

class Trickle : public ::testing::TestWithParam<StallCase> {};

TEST_P(Trickle, EndsEachAttemptAfterTheTimeOutAndTheDownloadAfterItsBudget)
{
    const StallCase& trickle = GetParam();
    ASSERT_LT(trickle.bytesPerSecond, static_cast<std::size_t>(stalledBelowBytesPerSecond));
    RetryDelayScale quick(0.0);
    RequestTimeoutScale shortTimeOuts(1.0 / 60); // every request's time-out is one second
    AttemptBudget few(budget);
    PacedServer paced(patternedContent(3000000, 41), trickle.sliced, trickle.bytesPerSecond);
    const std::string path = std::string("/stall/") + trickle.name + ".bin";
    auto task = trickle.sliced ? Fardel::download(paced.server.url(path))
                               : Fardel::downloadWithoutSlice(paced.server.url(path));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion) << "a trickling attempt never ended";
    ASSERT_TRUE(
        endedWith(completion, trickle.sliced ? networkLossError() : NEError{NEHTTPErrorDomain, NEHTTPErrorTimedOut}));
    EXPECT_EQ(paced.gets(path), 1 + budget) << "the first attempt and the budget's retries";
    for (const auto& step : observer.progress()) {
        EXPECT_LT(step.done, 100000) << "more arrived than a trickle brings";
    }
    EXPECT_FALSE(task->isRunning());
}

const StallCase trickleCases[] = {
    {"SingleStreamAtAByteASecond", false, 1},
    {"SingleStreamUnderTheFloor", false, 200},
    {"RangeAtAByteASecond", true, 1},
    {"RangeUnderTheFloor", true, 200},
};

INSTANTIATE_TEST_SUITE_P(Cases, Trickle, ::testing::ValuesIn(trickleCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class SlowTransfer : public ::testing::TestWithParam<bool> {};

// Several times the floor, over several time-outs: a slow but living link is never cut.
TEST_P(SlowTransfer, AboveTheFloorFinishesInOneAttempt)
{
    const bool sliced = GetParam();
    RetryDelayScale quick(0.0);
    RequestTimeoutScale shortTimeOuts(1.0 / 60);
    AttemptBudget few(budget);
    PacedServer paced(patternedContent(16000, 42), sliced, 4000);
    const std::string path = sliced ? "/stall/slow-range.bin" : "/stall/slow-stream.bin";
    auto task =
        sliced ? Fardel::download(paced.server.url(path)) : Fardel::downloadWithoutSlice(paced.server.url(path));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file)
        << (completion && completion->error ? completion->error->description() : "");
    EXPECT_EQ(readWhole(*completion->file), paced.file.content);
    EXPECT_EQ(paced.gets(path), 1u) << "one attempt, never cut";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlowTransfer, ::testing::Values(false, true),
                         [](const auto& testInfo) { return std::string(testInfo.param ? "Range" : "SingleStream"); });

} // namespace

} // namespace fardel
