#include "Support/HttpClient.h"

#include "tests/TestSupport/LocalHttpServer.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server().Get("/answer", [](const httplib::Request&, httplib::Response& response) {
            response.status = 203;
            response.set_header("X-Mixed-Case", "  padded value  ");
            response.set_content("body bytes", "text/plain");
        });
        server.start();
    }

    LocalHttpServer server;
};

TEST_F(HttpClient, GivesTheStatusTheHeadersAndTheBody)
{
    HttpRequest request;
    request.url = server.baseURL() + "answer";
    auto result = performHttpRequest(request);
    ASSERT_TRUE(result.response);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.response->statusCode, 203);
    EXPECT_EQ(result.response->headers["x-mixed-case"], "padded value");
    EXPECT_EQ(result.response->body, "body bytes");
}

TEST_F(HttpClient, ABodyLongerThanTheLimitIsATransportFailure)
{
    server.server().Get("/long", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(3 << 20, 'x'), "text/plain");
    });
    for (std::size_t limit : {std::size_t(10), std::size_t(1 << 20)}) {
        HttpRequest request;
        request.url = server.baseURL() + "long";
        request.maximumBodyBytes = limit;
        auto result = performHttpRequest(request);
        EXPECT_FALSE(result.response) << limit;
        ASSERT_TRUE(result.failure) << limit;
        EXPECT_EQ(result.failure->message, "The answer is longer than " + std::to_string(limit) + " bytes");
    }
    HttpRequest request;
    request.url = server.baseURL() + "answer";
    request.maximumBodyBytes = 10; // "body bytes" fits exactly
    auto result = performHttpRequest(request);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->body, "body bytes");
}

TEST_F(HttpClient, SendsNothingForATextThatIsNoAbsoluteAddress)
{
    // libcurl itself would take "host:port/path" as an http address and "rest/…" as one on
    // the host "rest": an address built on a missing base must fail, not go somewhere.
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& text :
         {authority + "/answer", std::string("rest/v2/downloader/runtime/?client_sign=ID"), std::string()}) {
        HttpRequest request;
        request.url = text;
        auto result = performHttpRequest(request);
        EXPECT_FALSE(result.response) << text;
        ASSERT_TRUE(result.failure) << text;
        EXPECT_FALSE(result.failure->message.empty()) << text;
    }
    EXPECT_TRUE(server.received().empty());
}

TEST_F(HttpClient, PostsTheWholeBodyZeroBytesIncluded)
{
    const std::string body = std::string("report\0with a zero byte and 中文", 35);
    std::promise<HttpResult> answered;
    {
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + "answer";
        request.body = body;
        startHttpRequest(std::move(request), [&](HttpResult result) { answered.set_value(std::move(result)); });
    }
    auto result = answered.get_future().get();
    ASSERT_TRUE(result.response);
    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, body);
}

// A request that another thread cancels ends without waiting for the answer, as a transport
// failure; one cancelled before it starts sends nothing.
TEST_F(HttpClient, ACancelledRequestEndsWithoutItsAnswerAndOneCancelledBeforeSendsNothing)
{
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool arrived = false, released = false;
    };
    auto hold = std::make_shared<Hold>();
    server.server().Get("/held", [hold](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(hold->mutex);
        hold->arrived = true;
        hold->changed.notify_all();
        hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->released; });
        response.set_content("late", "text/plain");
    });
    // However the test ends, the held answer is let go before the server stops.
    std::shared_ptr<void> releaseAtEnd(nullptr, [hold](void*) {
        std::lock_guard lock(hold->mutex);
        hold->released = true;
        hold->changed.notify_all();
    });
    HttpRequest request;
    request.url = server.baseURL() + "held";

    HttpCancellation early;
    early.cancel();
    auto result = performHttpRequest(request, &early);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(server.received().empty());

    HttpCancellation cancellation;
    auto running = std::async(std::launch::async, [&] { return performHttpRequest(request, &cancellation); });
    {
        std::unique_lock lock(hold->mutex);
        ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->arrived; }));
    }
    cancellation.cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still waiting for the answer";
    result = running.get();
    EXPECT_FALSE(result.response);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(result.failure->message, "The request was cancelled");
}

// An answer that trickles (ten bytes a second, far under the floor of a living transfer) ends
// the request after its time-out, as one that sends nothing does.
TEST_F(HttpClient, AnAnswerThatTricklesEndsTheRequestAfterItsTimeOut)
{
    static_assert(10 < stalledBelowBytesPerSecond);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    server.server().Get("/trickle", [ended](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [ended](size_t offset, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (ended->load() || offset >= 600 || !sink.write("x", 1)) {
                sink.done();
            }
            return true;
        });
    });
    std::shared_ptr<void> endAtEnd(nullptr, [ended](void*) { *ended = true; });
    HttpRequest request;
    request.url = server.baseURL() + "trickle";
    request.idleTimeoutSeconds = 1;
    auto result = performHttpRequest(request);
    EXPECT_FALSE(result.response) << "the whole trickle arrived (a minute of it)";
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->code, CURLE_OPERATION_TIMEDOUT) << result.failure->message;
}

} // namespace
