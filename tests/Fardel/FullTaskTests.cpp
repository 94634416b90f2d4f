// The single-stream transfer: a server without range support (HEAD refused) or a handle made
// without slicing; resume tokens, retries, suspension and cancellation.

#include "tests/Fardel/DownloadTestSupport.h"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace fardel {

namespace fs = std::filesystem;

namespace {

constexpr char fullHeader[] = "【信息】--------- 采用全量下载 ----------";

// A single-stream server (HEAD refused) of one file whose first GET is cut after some bytes;
// later GETs are answered as a static-file server does (ranges and If-Range honoured).
struct FirstGetCut {
    FirstGetCut(std::string content, std::string entityTag, std::size_t cutAfter)
        : content_(std::move(content)), entityTag_(std::move(entityTag)), cutAfter_(cutAfter)
    {
        server.setHandler([this](const FaultServer::Request& request) {
            ServedFile file;
            file.content = content_;
            file.headStatus = 405;
            file.entityTag = entityTag_;
            auto reply = file.reply(request);
            if (request.method == "GET" && gets_++ == 0) {
                reply.cutAfter = cutAfter_;
            }
            return reply;
        });
        server.start();
    }

    const std::string content_;
    const std::string entityTag_;
    const std::size_t cutAfter_;
    std::atomic<int> gets_{0};
    FaultServer server; // last, so that it stops before what its handler reads goes
};

TEST(FullTask, AServerThatRefusesHeadGetsOneStreamWithProgressAndItsLog)
{
    LibraryLog log;
    ServedFile file;
    file.content = patternedContent(3000000, 11);
    file.headStatus = 405;
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    auto task = Fardel::download(server.url("/full/plain.bin"));
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion);
    ASSERT_TRUE(completion->file) << completion->error->description();
    EXPECT_EQ(completion->file->parent_path(), temporaryFolder());
    EXPECT_EQ(completion->file->filename(), "plain.bin");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(file.content));
    EXPECT_EQ(completion->queueLabel, "Fardel.NEFullTask");

    auto progress = observer.progress();
    ASSERT_FALSE(progress.empty());
    std::int64_t sum = 0;
    for (const auto& step : progress) {
        sum += step.step;
        EXPECT_EQ(step.done, sum) << "the second value is the running total of the steps";
        EXPECT_EQ(step.total, 3000000);
    }
    EXPECT_EQ(sum, 3000000);
    EXPECT_TRUE(log.contains(fullHeader));
    EXPECT_TRUE(log.contains("【信息】下载地址：" + server.url("/full/plain.bin")));
    EXPECT_TRUE(log.contains("【信息】-------------------"));
    EXPECT_FALSE(fs::exists(fullCacheFolder(server.url("/full/plain.bin")))) << "the resume record folder is removed";
    EXPECT_FALSE(task->isRunning());
}

TEST(FullTask, AStreamWithoutLengthReportsTheUnknownLengthMarkerAndCompletes)
{
    ServedFile file;
    file.content = patternedContent(700000, 12);
    file.headStatus = 404;
    file.sendContentLength = false;
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    auto task = Fardel::downloadWithoutSlice(server.url("/full/nolength.bin"));
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(readWhole(*completion->file), file.content);
    auto progress = observer.progress();
    ASSERT_FALSE(progress.empty());
    for (const auto& step : progress) {
        EXPECT_EQ(step.total, NETransferSizeUnknown);
    }
    EXPECT_EQ(progress.back().done, 700000);
    EXPECT_TRUE(server.requests("HEAD", "/full/nolength.bin").empty()) << "a handle without slicing sends no probe";
}

// An answer with an error status is no file of the server's: nothing of it is delivered. A
// status that says "later" is retried like a cut; one that no retry changes ends the download
// at once, with the status as the error's code.
struct ErrorStatusCase {
    const char* name;
    int status;
    int expectedGets;
};

void PrintTo(const ErrorStatusCase& value, std::ostream* out)
{
    *out << value.name;
}

class ErrorStatus : public ::testing::TestWithParam<ErrorStatusCase> {};

TEST_P(ErrorStatus, IsNoFileAndEndsTheDownloadWithTheStatus)
{
    const ErrorStatusCase& answer = GetParam();
    RetryDelayScale quick(0.0);
    FaultServer server;
    server.setHandler(
        [&](const FaultServer::Request&) { return FaultServer::Reply::with(answer.status, "<html>error</html>"); });
    server.start();
    const std::string path = std::string("/full/status-") + answer.name + ".zip";
    auto task = Fardel::download(server.url(path));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(endedWith(completion, NEError{NEHTTPStatusErrorDomain, answer.status}));
    EXPECT_EQ(server.requests("GET", path).size(), static_cast<std::size_t>(answer.expectedGets));
    EXPECT_TRUE(observer.progress().empty()) << "bytes of an error page were counted";
    EXPECT_FALSE(task->isRunning());
}

const ErrorStatusCase errorStatusCases[] = {
    {"NotFoundEndsAtOnce", 404, 1},
    {"ForbiddenEndsAtOnce", 403, 1},
    {"GoneEndsAtOnce", 410, 1},
    {"ServiceUnavailableIsRetried", 503, 81},
    {"TooManyRequestsIsRetried", 429, 81},
    {"RequestTimeoutIsRetried", 408, 81},
};

INSTANTIATE_TEST_SUITE_P(Cases, ErrorStatus, ::testing::ValuesIn(errorStatusCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A stream cut in the middle continues from its resume token, whatever the server then does
// with the Range it is asked for.
struct CutCase {
    const char* name;
    bool honourRanges;
    bool entityChanges;
    bool expectContinuation; // the second answer carries only the rest
    // Replaces the answer to a request that asks for the rest (content, offset asked for).
    std::function<void(const std::string&, std::size_t, FaultServer::Reply&)> answerTheRest = nullptr;
    // The answer to the rest cannot be used: a third request asks for the whole body.
    bool restartsWithoutRange = false;
    // Requests for the rest first answered with a busy page, each a failed attempt that keeps
    // what the partial file holds.
    int busyAnswers = 0;
    // false: the server sends only its date, so If-Range carries the date.
    bool entityTagged = true;
    // Requests for the rest that come after the first one, each continuing from what is held.
    int laterContinuations = 0;
};

void PrintTo(const CutCase& value, std::ostream* out)
{
    *out << value.name;
}

class CutStream : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutStream, ContinuesFromTheResumeTokenAfterTheRetry)
{
    const CutCase& cut = GetParam();
    RetryDelayScale quick(0.002);
    LibraryLog log;
    const std::string content = patternedContent(2000000, 21);
    const std::size_t cutAt = 1234567;
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    auto secondRequestGate = std::make_shared<FaultServer::Gate>();
    std::atomic<int> gets{0};
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = content;
        file.headStatus = 405;
        file.honourRanges = cut.honourRanges;
        file.lastModified = date;
        file.entityTag = std::nullopt;
        if (cut.entityTagged) {
            file.entityTag = (cut.entityChanges && gets.load() > 0) ? "\"v2\"" : "\"v1\"";
        }
        auto reply = file.reply(request);
        const int number = request.method == "GET" ? gets++ : -1;
        if (number == 0) {
            reply.cutAfter = cutAt;
        } else if (number > 0 && number <= cut.busyAnswers) {
            reply = FaultServer::Reply::with(503, "<html>503 busy</html>");
            reply.gate = secondRequestGate;
        } else if (number > 0) {
            if (auto range = requestedRange(request); range && cut.answerTheRest) {
                cut.answerTheRest(content, range->first, reply);
            }
            reply.gate = secondRequestGate;
        }
        return reply;
    });
    server.start();
    const std::string url = server.url("/full/cut.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();

    ASSERT_TRUE(waitUntil([&] { return server.requests("GET", "/full/cut.bin").size() == 2; }));
    // While the retry waits for its answer, the token of the cut is on disk.
    EXPECT_TRUE(fs::exists(fullCacheFolder(url) / "ResumeData"));
    auto second = server.requests("GET", "/full/cut.bin")[1];
    EXPECT_EQ(second.header("range"), "bytes=" + std::to_string(cutAt) + "-");
    EXPECT_EQ(second.header("if-range"), cut.entityTagged ? "\"v1\"" : date) << "the entity tag when there is one";
    EXPECT_TRUE(log.contains("【信息】自动尝试重连: 1"));
    secondRequestGate->open();

    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(content));
    auto progress = observer.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().done, 2000000);
    EXPECT_EQ(progress.back().total, 2000000);
    // The first report of a stream that starts from the first byte has its step equal to its
    // total; a continuation's first report counts on from the cut.
    std::size_t streamsFromTheFirstByte = 0;
    for (const auto& step : progress) {
        streamsFromTheFirstByte += step.done == step.step ? 1 : 0;
    }
    EXPECT_EQ(streamsFromTheFirstByte, cut.expectContinuation ? 1u : 2u) << "a continuation reports on from the cut";
    EXPECT_FALSE(fs::exists(fullCacheFolder(url)));
    auto requests = server.requests("GET", "/full/cut.bin");
    ASSERT_EQ(requests.size(), 2u + cut.busyAnswers + (cut.restartsWithoutRange ? 1u : 0u) + cut.laterContinuations);
    for (std::size_t busy = 1; busy <= static_cast<std::size_t>(cut.busyAnswers) + 1; ++busy) {
        EXPECT_EQ(requests[busy].header("range"), "bytes=" + std::to_string(cutAt) + "-") << "what was held is kept";
    }
    if (cut.restartsWithoutRange) {
        EXPECT_FALSE(requests.back().header("range")) << "the whole body, asked for at once";
    }
}

const CutCase cutCases[] = {
    {"ServerHonoursTheRange", true, false, true},
    {"ServerIgnoresTheRangeAndStartsOver", false, false, false},
    {"EntityChangedSoTheServerSendsItWhole", true, true, false},
    {"ServerRefusesTheRange", true, false, false,
     [](const std::string& content, std::size_t, FaultServer::Reply& reply) {
         reply = FaultServer::Reply::with(416, "");
         reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
     },
     true},
    {"ServerAnswersAnotherOffset", true, false, false,
     [](const std::string& content, std::size_t offset, FaultServer::Reply& reply) {
         const std::size_t other = offset + 1000;
         reply = FaultServer::Reply::with(206, content.substr(other));
         reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(other) + "-" +
                                                         std::to_string(content.size() - 1) + "/" +
                                                         std::to_string(content.size()));
     },
     true},
    {"ServerBusyTwiceThenHonoursTheRange", true, false, true, nullptr, false, 2},
    // Each answer to the rest holds at most 100,000 bytes (a Content-Range that says so): the
    // stream continues from each until it has the whole file, never delivering a part of it.
    {"ServerAnswersTheRestInPieces", true, false, true,
     [](const std::string& content, std::size_t offset, FaultServer::Reply& reply) {
         const std::size_t last = std::min(content.size(), offset + 100000) - 1;
         reply = FaultServer::Reply::with(206, content.substr(offset, last - offset + 1));
         reply.headers.emplace_back("ETag", "\"v1\"");
         reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(last) +
                                                         "/" + std::to_string(content.size()));
     },
     false, 0, true, 7},
    {"OnlyADateIdentifiesTheEntity", true, false, true, nullptr, false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CutStream, ::testing::ValuesIn(cutCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The file changes on the server between a cut and the continuation. Whatever the server does
// with If-Range, the delivered file is the new one, whole, never the old bytes joined to the
// rest of the new.
struct ChangedFileCase {
    const char* name;
    bool entityTagged;  // false: nothing identifies the file (no ETag, no Last-Modified)
    bool honourIfRange; // false: the server sends the rest of whatever it has now
    std::size_t newSize;
    bool expectContinuation; // the second request asks for the rest
    std::size_t expectedGets;
};

void PrintTo(const ChangedFileCase& value, std::ostream* out)
{
    *out << value.name;
}

class ChangedWhileCut : public ::testing::TestWithParam<ChangedFileCase> {};

TEST_P(ChangedWhileCut, DeliversTheNewFileWhole)
{
    const ChangedFileCase& changed = GetParam();
    RetryDelayScale quick(0.0);
    const std::string before = patternedContent(2000000, 71);
    const std::string after = patternedContent(changed.newSize, 72);
    std::atomic<int> gets{0};
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        const int number = request.method == "GET" ? gets++ : -1;
        ServedFile file;
        file.headStatus = 405;
        file.content = number <= 0 ? before : after;
        file.entityTag =
            changed.entityTagged ? std::optional<std::string>(number <= 0 ? "\"old\"" : "\"new\"") : std::nullopt;
        file.honourIfRange = changed.honourIfRange;
        auto reply = file.reply(request);
        if (number == 0) {
            reply.cutAfter = 1234567;
        }
        return reply;
    });
    server.start();
    const std::string path = std::string("/full/changed-") + changed.name + ".bin";
    auto task = Fardel::download(server.url(path));
    DownloadObserver observer;
    observer.start(*task);
    ASSERT_TRUE(deliveredExactly(observer.waitForCompletion(), after)) << "bytes of the old file were kept";
    auto requests = server.requests("GET", path);
    ASSERT_EQ(requests.size(), changed.expectedGets);
    EXPECT_EQ(requests[1].header("range").has_value(), changed.expectContinuation);
    if (changed.expectedGets > 2) {
        EXPECT_FALSE(requests.back().header("range")) << "the new file was asked for whole at the end";
    }
}

const ChangedFileCase changedFileCases[] = {
    // Ignores If-Range, but its answer carries the new tag: the rest is of another file.
    {"ServerIgnoresIfRangeAndSendsTheRestOfANewFile", true, false, 2000000, true, 3},
    {"ServerIgnoresIfRangeAndSendsTheRestOfALongerNewFile", true, false, 3000000, true, 3},
    // Answers the continuation with all of the new file.
    {"ServerHonoursIfRange", true, true, 2000000, true, 2},
    // Nothing could tell the new file from the old one: a cut stream starts over instead.
    {"NoValidatorStartsOverFromTheFirstByte", false, true, 2000000, false, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangedWhileCut, ::testing::ValuesIn(changedFileCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Attempts that move the download on nothing: up to 80 retries. Only an attempt after which
// at least 64 KiB more of the file is kept than ever before starts the count again; data that
// cannot be kept (no validator to continue it by), that only repeats what is kept, or that adds
// a little on every attempt does not.
struct RetryCase {
    const char* name;
    // How many bytes of the body GET number n (1-based) sends before it is cut; with none, it
    // ends without an answer.
    std::function<std::size_t(int)> bytesSent;
    bool entityTagged;
    // Whether the server answers a continuation with the rest (else always with all the body).
    bool continues;
    int expectedRequests;
};

void PrintTo(const RetryCase& value, std::ostream* out)
{
    *out << value.name;
}

class Retries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retries, TheCompletionReportsTheErrorOnlyAfterEightyRetriesWithoutProgress)
{
    const RetryCase& retry = GetParam();
    RetryDelayScale quick(0.0);
    const std::string content = patternedContent(400000, 31);
    std::atomic<int> gets{0};
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        FaultServer::Reply reply;
        if (request.method == "HEAD") {
            reply.status = 405;
            reply.headers.emplace_back("Connection", "close"); // every GET on a connection of its own
            return reply;
        }
        const std::size_t bytes = retry.bytesSent(++gets);
        if (bytes == 0) {
            reply.closeWithoutAnswer = true;
            return reply;
        }
        if (retry.continues) {
            ServedFile file;
            file.content = content;
            reply = file.reply(request);
        } else {
            reply.body = content;
            if (retry.entityTagged) {
                reply.headers.emplace_back("ETag", "\"r1\"");
            }
        }
        reply.cutAfter = bytes;
        return reply;
    });
    server.start();
    auto task = Fardel::download(server.url("/full/failing.bin"));
    DownloadObserver observer;
    observer.attach(*task);
    std::mutex toldMutex;
    std::vector<std::int64_t> told;
    task->setRetryHandler([&](std::int64_t attempt) {
        std::lock_guard lock(toldMutex);
        told.push_back(attempt);
    });
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion);
    EXPECT_FALSE(completion->file);
    ASSERT_TRUE(completion->error);
    EXPECT_EQ(completion->error->domain, NEHTTPErrorDomain);
    EXPECT_EQ(gets.load(), retry.expectedRequests);

    // Every request after the first was a retry, told with its count since the last progress.
    {
        std::lock_guard lock(toldMutex);
        ASSERT_EQ(told.size(), static_cast<std::size_t>(retry.expectedRequests - 1));
        EXPECT_EQ(told.front(), 1);
        EXPECT_EQ(told.back(), 80);
        for (std::size_t i = 1; i < told.size(); ++i) {
            EXPECT_TRUE(told[i] == told[i - 1] + 1 || told[i] == 1) << i << ": " << told[i - 1] << ", " << told[i];
        }
    }

    // A later resume counts from 0 again.
    const int before = gets.load();
    task->resume();
    ASSERT_TRUE(observer.waitForCompletion(2));
    EXPECT_EQ(gets.load() - before, 81);
    EXPECT_EQ(observer.completions().size(), 2u);
}

const RetryCase retryCases[] = {
    {"EveryAttemptFails", [](int) { return std::size_t{0}; }, true, false, 81},
    {"KeptBytesAfterSeventyNineFailuresStartTheCountAgain", [](int n) { return std::size_t{n == 80 ? 70000u : 0u}; },
     true, false, 160},
    {"DataWithoutAValidatorIsNotKept", [](int) { return std::size_t{1000}; }, false, false, 81},
    {"TheSameBytesAgainAreNoProgress", [](int) { return std::size_t{1000}; }, true, false, 81},
    // Each continuation keeps 1000 bytes more: the 400,000 bytes would take 400 attempts.
    {"AFewBytesMoreOnEveryAttemptAreNoProgress", [](int) { return std::size_t{1000}; }, true, true, 81},
    {"SixtyFourKiBMoreAfterSmallGainsStartTheCountAgain", [](int n) { return std::size_t{n == 80 ? 70000u : 1000u}; },
     true, true, 160},
};

INSTANTIATE_TEST_SUITE_P(Cases, Retries, ::testing::ValuesIn(retryCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FullTask, SuspendHandsOverAfterTheTokenAndResumeContinuesFromIt)
{
    const std::string content = patternedContent(3000000, 41);
    std::atomic<int> gets{0};
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = content;
        file.headStatus = 405;
        file.entityTag = "\"s1\"";
        auto reply = file.reply(request);
        if (request.method == "GET" && gets++ == 0) {
            reply.bytesPerSecond = 2000000; // slow enough to be caught in the middle
        }
        return reply;
    });
    server.start();
    const std::string url = server.url("/full/suspend.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(observer.waitForProgressAtLeast(200000));
    EXPECT_TRUE(task->isRunning());

    std::atomic<bool> suspended{false};
    task->suspend([&] { suspended = true; });
    ASSERT_TRUE(waitUntil([&] { return suspended.load(); }));
    EXPECT_FALSE(task->isRunning());
    EXPECT_TRUE(fs::exists(fullCacheFolder(url) / "ResumeData"));
    const auto heldBytes = observer.progress().back().done;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(gets.load(), 1) << "a suspended stream is not retried";
    EXPECT_TRUE(observer.completions().empty());

    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(content));
    auto gets2 = server.requests("GET", "/full/suspend.bin");
    ASSERT_EQ(gets2.size(), 2u);
    auto range = requestedRange(gets2[1]);
    ASSERT_TRUE(range);
    EXPECT_GE(static_cast<std::int64_t>(range->first), heldBytes);
}

TEST(FullTask, AResumeRightAfterSuspendContinuesOnceTheTokenHasArrived)
{
    const std::string content = patternedContent(3000000, 42);
    std::atomic<int> gets{0};
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = content;
        file.headStatus = 405;
        file.entityTag = "\"s2\"";
        auto reply = file.reply(request);
        if (request.method == "GET" && gets++ == 0) {
            reply.bytesPerSecond = 2000000;
        }
        return reply;
    });
    server.start();
    const std::string url = server.url("/full/toggle.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(observer.waitForProgressAtLeast(200000));

    std::atomic<bool> suspended{false};
    task->suspend([&] { suspended = true; });
    task->resume(); // before the token has come back, as a pause button pressed twice does
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(content));
    EXPECT_TRUE(suspended.load());
    auto requests = server.requests("GET", "/full/toggle.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].header("range")) << "continued from the token";
}

TEST(FullTask, AResumeWhileAFailedAttemptIsHandedOverContinuesAtOnce)
{
    RetryDelayScale never(1e6); // the automatic retry never comes due
    const std::string content = patternedContent(1000000, 43);
    FirstGetCut cutting(content, "\"h1\"", 300000);
    FaultServer& server = cutting.server;
    auto task = Fardel::download(server.url("/full/handover.bin"));

    // The first progress report holds the transfer's callbacks, so that the failure of the
    // cut request waits behind it.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    std::optional<NEError> failure;
    std::optional<fs::path> delivered;
    task->setProgressHandler([&](std::int64_t, std::int64_t, std::int64_t) {
        std::unique_lock lock(mutex);
        if (released) {
            return;
        }
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    task->setCompleteHandler([&](std::optional<fs::path> file, std::optional<NEError> error) {
        std::lock_guard lock(mutex);
        delivered = file;
        failure = error;
        changed.notify_all();
    });
    task->resume();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return holding; }));
    }
    ASSERT_TRUE(waitUntil([&] { return !task->isRunning(); })) << "the cut request ended";
    task->resume(); // while its failure is on its way
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return delivered || failure; })) << "the resume was lost";
    ASSERT_TRUE(delivered) << failure->description();
    EXPECT_EQ(sha256(readWhole(*delivered)), sha256(content));
    auto requests = server.requests("GET", "/full/handover.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("range"), "bytes=300000-") << "continued from what was held";
}

TEST(FullTask, CancelWhileRunningRemovesTheRecordAndCompletesNothing)
{
    RetryDelayScale quick(0.0);
    const std::string content = patternedContent(1000000, 51);
    auto holdBack = std::make_shared<FaultServer::Gate>();
    std::atomic<int> gets{0};
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = content;
        file.headStatus = 405;
        auto reply = file.reply(request);
        if (request.method == "GET" && gets++ == 0) {
            reply.cutAfter = 300000;
        } else if (request.method == "GET") {
            reply.gate = holdBack;
        }
        return reply;
    });
    server.start();
    const std::string url = server.url("/full/cancel.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(waitUntil([&] { return gets.load() == 2 && task->isRunning(); }));
    ASSERT_TRUE(fs::exists(fullCacheFolder(url) / "ResumeData"));
    task->cancel();
    EXPECT_FALSE(task->isRunning());
    EXPECT_FALSE(fs::exists(fullCacheFolder(url)));
    holdBack->open();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(observer.completions().empty());
    EXPECT_EQ(gets.load(), 2) << "a cancelled stream is not retried";

    // Resumed afterwards, it starts from the first byte.
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(readWhole(*completion->file), content);
    EXPECT_FALSE(server.requests("GET", "/full/cancel.bin")[2].header("range"));
}

TEST(FullTask, ANewHandleForTheSameAddressContinuesFromTheRecordOnDisk)
{
    RetryDelayScale never(1e6); // the first handle's retry never comes due
    const std::string content = patternedContent(1500000, 61);
    FirstGetCut cutting(content, "\"r1\"", 654321);
    FaultServer& server = cutting.server;
    const std::string url = server.url("/full/again.bin");
    {
        auto first = Fardel::download(url);
        first->resume();
        ASSERT_TRUE(waitUntil([&] { return fs::exists(fullCacheFolder(url) / "ResumeData"); }));
    }
    auto second = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*second);
    second->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(content));
    auto requests = server.requests("GET", "/full/again.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("range"), "bytes=654321-");
}

// "ResumeData" lies in the shared temporary folder, where anyone may have put it: a record that
// names some other file as its partial file must never make the download write into that file.
struct TamperedRecordCase {
    const char* name;
    // Changes the record text or the folder, given the partial file's path and the other file.
    std::function<void(std::string& record, const fs::path& partialFile, const fs::path& victim)> tamper;
};

void PrintTo(const TamperedRecordCase& value, std::ostream* out)
{
    *out << value.name;
}

class TamperedRecord : public ::testing::TestWithParam<TamperedRecordCase> {};

TEST_P(TamperedRecord, LeavesTheFileItNamesAloneAndStartsFromTheFirstByte)
{
    RetryDelayScale never(1e6); // the first handle's retry never comes due
    const std::string content = patternedContent(1500000, 62);
    FirstGetCut cutting(content, "\"t1\"", 654321);
    FaultServer& server = cutting.server;
    const std::string path = std::string("/full/tampered-") + GetParam().name + ".bin";
    const std::string url = server.url(path);
    const fs::path folder = fullCacheFolder(url);
    {
        auto first = Fardel::download(url);
        first->resume();
        ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "ResumeData"); }));
    }
    fs::path partialFile;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "ResumeData") {
            partialFile = entry.path();
        }
    }
    ASSERT_FALSE(partialFile.empty());
    const std::string precious = patternedContent(1000000, 63);
    const fs::path victim = fs::path(std::getenv("HOME")) / (std::string("precious-") + GetParam().name);
    std::ofstream(victim, std::ios::binary) << precious;
    std::string record = readWhole(folder / "ResumeData");
    ASSERT_NE(record.find(partialFile.string()), std::string::npos) << "the record names its partial file";
    GetParam().tamper(record, partialFile, victim);
    std::ofstream(folder / "ResumeData", std::ios::binary | std::ios::trunc) << record;

    auto second = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*second);
    second->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(content));
    ASSERT_TRUE(fs::exists(victim)) << "the named file was moved away";
    EXPECT_EQ(sha256(readWhole(victim)), sha256(precious)) << "the named file was written into";
    auto requests = server.requests("GET", path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].header("range")) << "started from the first byte";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

const TamperedRecordCase tamperedRecordCases[] = {
    {"PartialFileOutsideTheFolder",
     [](std::string& record, const fs::path& partialFile, const fs::path& victim) {
         replaceAll(record, partialFile.string(), victim.string());
     }},
    {"PartialFileClimbingOutOfTheFolder",
     [](std::string& record, const fs::path& partialFile, const fs::path& victim) {
         fs::path climbing = partialFile.parent_path() / fs::relative(victim, partialFile.parent_path());
         replaceAll(record, partialFile.string(), climbing.string());
     }},
    {"PartialFileReplacedByALink",
     [](std::string&, const fs::path& partialFile, const fs::path& victim) {
         fs::remove(partialFile);
         fs::create_symlink(victim, partialFile);
     }},
    {"PartialFileReplacedByAHardLink",
     [](std::string&, const fs::path& partialFile, const fs::path& victim) {
         fs::remove(partialFile);
         fs::create_hard_link(victim, partialFile);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, TamperedRecord, ::testing::ValuesIn(tamperedRecordCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

} // namespace fardel
