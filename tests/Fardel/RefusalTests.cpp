// Failures that no retry changes end a download at once, of either kind: the server refuses the
// file for good, a redirect leads nowhere we go, an answer no HTTP client can read. What the
// download holds stays, so that it continues once the cause is gone.

#include "tests/Fardel/DownloadTestSupport.h"

#include <gtest/gtest.h>

namespace fardel {

namespace {

// Each case edits the reply the served file has already built, so it can replace that reply whole
// or add just a header to it. The test applies the edit to GETs while the refusal lasts, then
// expects one error and an exact number of GETs at the path.
struct RefusalCase {
    const char* name;
    // Turns the answer to a GET into the refusal.
    std::function<void(const FaultServer::Request&, FaultServer::Reply&)> refuse;
    NEError expected;
    std::size_t expectedGets; // a redirect loop follows the redirects there are
};

struct KindAndRefusal {
    bool sliced;
    RefusalCase refusal;
};

void PrintTo(const KindAndRefusal& value, std::ostream* out)
{
    *out << (value.sliced ? "Sliced" : "SingleStream") << value.refusal.name;
}

class Refusal : public ::testing::TestWithParam<KindAndRefusal> {};

TEST_P(Refusal, EndsTheDownloadAtOnceAndAResumeAfterwardsFinishes)
{
    const auto& [sliced, refusal] = GetParam();
    RetryDelayScale quick(0.0);
    ServedFile file;
    file.content = patternedContent(3000000, 151);
    // The HEAD answer decides the kind: 200 leads to slices, while 405 leaves the download with a
    // single stream. HEAD is not refused below, so this choice holds for each refusal.
    file.headStatus = sliced ? 200 : 405;
    std::atomic<bool> refusing{true};
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        auto reply = file.reply(request);
        if (request.method == "GET" && refusing) {
            refusal.refuse(request, reply);
        }
        return reply;
    });
    server.start();
    const std::string path = std::string("/refused/") + (sliced ? "sliced-" : "full-") + refusal.name + ".bin";
    auto task = Fardel::download(server.url(path));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(endedWith(completion, refusal.expected));
    // The count at the path is exact, so a single retry of a 404 would give 2 instead of 1 and
    // fail here.
    EXPECT_EQ(server.requests("GET", path).size(), refusal.expectedGets) << "retried all the same";
    EXPECT_FALSE(task->isRunning());
    ASSERT_TRUE(waitUntil([&] { return task->task() != nullptr; }));
    EXPECT_EQ(task->task()->isRunning(), false);

    // The refusal ends before the resume, which continues the same task. The observer keeps the
    // first completion, hence the wait for a second one.
    refusing = false;
    task->resume();
    ASSERT_TRUE(deliveredExactly(observer.waitForCompletion(2), file.content));
}

void answerWith(FaultServer::Reply& reply, int status)
{
    reply = FaultServer::Reply::with(status, "<html>refused</html>");
}

const RefusalCase refusalCases[] = {
    {"NotFound", [](const FaultServer::Request&, FaultServer::Reply& reply) { answerWith(reply, 404); },
     NEError{NEHTTPStatusErrorDomain, 404}, 1},
    {"Forbidden", [](const FaultServer::Request&, FaultServer::Reply& reply) { answerWith(reply, 403); },
     NEError{NEHTTPStatusErrorDomain, 403}, 1},
    {"Gone", [](const FaultServer::Request&, FaultServer::Reply& reply) { answerWith(reply, 410); },
     NEError{NEHTTPStatusErrorDomain, 410}, 1},
    {"RedirectLoop",
     [](const FaultServer::Request& request, FaultServer::Reply& reply) {
         // This replaces the whole reply, headers included, so Location has to be added after it.
         answerWith(reply, 302);
         // Location names the requested path itself, so a followed redirect comes back here: the
         // first GET and 16 followed ones make the 17 expected.
         reply.headers.emplace_back("Location", request.path);
     },
     NEError{NEHTTPErrorDomain, NEHTTPErrorHTTPTooManyRedirects}, 17},
    {"RedirectToARefusedScheme",
     [](const FaultServer::Request&, FaultServer::Reply& reply) {
         answerWith(reply, 302);
         reply.headers.emplace_back("Location", "ftp://127.0.0.1/setup.zip");
     },
     NEError{NEHTTPErrorDomain, NEHTTPErrorUnsupportedURL}, 1},
    {"GarbageContentLength",
     [](const FaultServer::Request&, FaultServer::Reply& reply) {
         // The server's own length is switched off, so that the unreadable value does not stand
         // beside a correct one.
         reply.sendContentLength = false;
         reply.headers.emplace_back("Content-Length", "abc");
     },
     NEError{NEHTTPErrorDomain, NEHTTPErrorBadServerResponse}, 1},
};

std::vector<KindAndRefusal> bothKinds()
{
    std::vector<KindAndRefusal> cases;
    for (bool sliced : {true, false}) {
        for (const auto& refusal : refusalCases) {
            cases.push_back({sliced, refusal});
        }
    }
    return cases;
}

// GoogleTest requires unique names within a suite. The refusals run once for each kind, and the
// prefix keeps the two runs of NotFound apart.
INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(bothKinds()), [](const auto& testInfo) {
    return std::string(testInfo.param.sliced ? "Sliced" : "SingleStream") + testInfo.param.refusal.name;
});

} // namespace

} // namespace fardel
