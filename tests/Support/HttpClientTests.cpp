/*
 * Sends requests through performHttpRequest and startHttpRequest to a local server and checks both
 * sides: the result the caller gets and what the server recorded. An answer of whatever status is
 * a response, while an answer that is too long or an unusable address is a failure with a message
 * and no response.
 */
#include "Support/HttpClient.h"

#include "tests/TestSupport/LocalHttpServer.h"

#include <future>
#include <gtest/gtest.h>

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
    // The server sends the name in mixed case and the value with spaces around it; the result
    // holds a lower-case name and a trimmed value.
    EXPECT_EQ(result.response->headers["x-mixed-case"], "padded value");
    EXPECT_EQ(result.response->body, "body bytes");
}

TEST_F(HttpClient, ABodyLongerThanTheLimitIsATransportFailure)
{
    server.server().Get("/long", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(3 << 20, 'x'), "text/plain");
    });
    // The 3 MiB answer is past both limits, 10 bytes and 1 MiB. The part that did fit is not
    // handed out as a response.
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
    // The first text leads to the running server, so a request that slipped through would show up
    // in received().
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
    // The text takes 34 bytes in UTF-8, so a length of 35 takes in the literal's closing zero: the
    // body has one zero byte inside and one at its end.
    const std::string body = std::string("report\0with a zero byte and 中文", 35);
    std::promise<HttpResult> answered;
    {
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + "answer";
        request.body = body;
        // The request is moved away and its scope ends before the answer is awaited, so the call
        // cannot lean on the caller's object. The promise outlives the callback's use of it
        // because the test waits on its future.
        startHttpRequest(std::move(request), [&](HttpResult result) { answered.set_value(std::move(result)); });
    }
    auto result = answered.get_future().get();
    // The fixture handles only GET on this path, so the test asks for some response and leaves its
    // status open.
    ASSERT_TRUE(result.response);
    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, body);
}

} // namespace
