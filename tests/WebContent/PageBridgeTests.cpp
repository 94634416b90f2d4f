/*
 * Tests the bridge between a page and its handlers in both directions. Registering an action lets
 * the page's messages reach a handler through the VRClientFunction channel, while responses and
 * requests from the app call the page's VRAppInvoke function. The tests open the promotional page,
 * post from inside it and run the main loop until a RequestRecorder or the page holds what they
 * expect. To show that a message does not arrive, they wait for one that does and then let the
 * loop run a little longer.
 */
#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/Container.h"
#include "ProductInstaller/Gtk/WebContent/WebViewExtensions.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/WebContent/RequestRecorder.h"
#include "tests/WebContent/WebKitTestSupport.h"

namespace {

using nlohmann::json;

// Posts to the page's VRClientFunction channel from inside the page, as the page's own script
// does; `body` is a JavaScript expression. (postMessage gives a promise, which is no value a
// script evaluation can hand back, so the script ends with 0.)
Evaluation postFromPage(BridgeWebView& webView, const std::string& body)
{
    return evaluateInPage(webView, "window.webkit.messageHandlers.VRClientFunction.postMessage(" + body + "); 0");
}

// Optional chaining makes the answer "undefined" instead of a script error when the page has no
// channel, and "object" when it has one.
std::string channelInPage(BridgeWebView& webView)
{
    return pageValue(webView, "typeof window.webkit?.messageHandlers?.VRClientFunction").get<std::string>();
}

// Returns at `count` or more, so a test that allows no extra request must compare the size or the
// sessions itself.
bool waitForRequests(const RequestRecorder& recorder, std::size_t count)
{
    return runUntilWebKit([&] { return recorder.requests.size() >= count; });
}

using PageBridge = WebKitTest;

TEST_F(PageBridge, ARequestReachesTheHandlerWithParamsOnlyWhenTheyAreAnObject)
{
    PageWindow page = openPromotionPage();
    RequestRecorder calls;
    // The handler keeps a pointer to the recorder, which therefore has to stay in place for as
    // long as the handler can be called.
    registerJavaScript(*page.webView, "TEST_ACTION", calls.block());

    // A text or an array is valid JSON but no object: the request still arrives, only without
    // params.
    const std::pair<std::string, std::optional<BridgeJson::Object>> cases[] = {
        {R"("a text")", std::nullopt},
        {R"(["an", "array"])", std::nullopt},
        {R"({"url": "https://example.com/", "n": 2})", BridgeJson::Object{{"url", "https://example.com/"}, {"n", 2}}},
    };
    for (const auto& [params, expected] : cases) {
        // The page does the stringifying, so the body posted is text, as the channel expects.
        postFromPage(*page.webView, "JSON.stringify({action: 'TEST_ACTION', session_id: 'abc', mode: 'h5_to_app', "
                                    "version: '1.0', params: " +
                                        params + "})");
    }
    ASSERT_TRUE(waitForRequests(calls, 3));
    // Requests arrive in the order they were posted, so the same index fits both lists.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls.requests[i].params, cases[i].second) << cases[i].first;
        EXPECT_EQ(calls.requests[i].action, "TEST_ACTION");
        EXPECT_EQ(calls.requests[i].sessionID, "abc");
        EXPECT_EQ(calls.requests[i].mode, "h5_to_app");
        EXPECT_EQ(calls.requests[i].version, "1.0");
    }
}

TEST_F(PageBridge, AnswersAndRequestsReachThePageFunctionAsWritten)
{
    PageWindow page = openPromotionPage();
    std::vector<Evaluation> reports;
    auto record = [&](const std::optional<json>& result, const std::optional<ScriptError>& error) {
        reports.push_back(Evaluation{true, result, error});
    };
    PIResponseBody withResult(200, "VR_APP_GET_VERSION", "abc");
    withResult.setResult(BridgeJson::Object{{"platform", "mac"}, {"version", "3.4"}});
    withResult.setMsg("fine");
    responseJavaScript(*page.webView, withResult, record);
    responseJavaScript(*page.webView, PIResponseBody(404, "A", std::nullopt), record);
    responseJavaScript(*page.webView, PIResponseBody(201, "B", "s"), record);
    // The 2 given here comes out as the mode "app_no_resp" below.
    requestJavaScript(*page.webView, PIRequestBody(2, "VR_APP_SHOW_CONTENT", std::nullopt), record);

    const auto received = waitForReceived(*page.webView, 4);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], (json{{"status", "200"},
                                 {"action", "VR_APP_GET_VERSION"},
                                 {"sesssion_id", "abc"},
                                 {"msg", "fine"},
                                 {"result", {{"platform", "mac"}, {"version", "3.4"}}}}));
    EXPECT_EQ(received[1], (json{{"status", "404"}, {"action", "A"}})) << "no session, none sent back";
    EXPECT_EQ(received[2]["status"], "500") << "201 is no status the page knows";
    EXPECT_EQ(received[3]["mode"], "app_no_resp");
    EXPECT_EQ(received[3]["version"], "1.0");
    EXPECT_EQ(received[3]["action"], "VR_APP_SHOW_CONTENT");
    // The request was made without a session and still carries one, whereas the answer at index 1,
    // also made without, has none.
    EXPECT_TRUE(received[3]["sesssion_id"].is_string());
    EXPECT_FALSE(received[3].contains("status"));
    EXPECT_FALSE(received[3].contains("params"));

    // The page can hold a message before the completion for it has run, so the reports need a wait
    // of their own.
    ASSERT_TRUE(runUntilWebKit([&] { return reports.size() == 4; }));
    for (const auto& report : reports) {
        EXPECT_FALSE(report.error);
        EXPECT_EQ(report.result, json("received")) << "what VRAppInvoke returned";
    }
}

TEST_F(PageBridge, APageWithoutItsFunctionReportsTheErrorToTheCompletion)
{
    PageWindow page = openPromotionPage();
    // Calling undefined is a TypeError in the page, which is the error expected in the completion.
    // The trailing 0 gives pageValue() something to return.
    pageValue(*page.webView, "VRAppInvoke = undefined; 0");
    std::optional<Evaluation> report;
    responseJavaScript(*page.webView, PIResponseBody(200, "A", "s"), [&](const auto& result, const auto& error) {
        report = Evaluation{true, result, error};
    });
    ASSERT_TRUE(runUntilWebKit([&] { return report.has_value(); }));
    ASSERT_TRUE(report->error);
    EXPECT_NE(report->error->description.find("TypeError"), std::string::npos) << report->error->description;
}

TEST_F(PageBridge, TwoWebViewsWithTheSameActionGetOnlyTheirOwnMessages)
{
    PageWindow first = openPromotionPage();
    PageWindow second = openPromotionPage();
    RequestRecorder firstCalls;
    RequestRecorder secondCalls;
    registerJavaScript(*first.webView, "SAME", firstCalls.block());
    registerJavaScript(*second.webView, "SAME", secondCalls.block());

    // The action is the same in both views, so only the view a message came from can decide which
    // handler gets it.
    postFromPage(*first.webView, R"('{"action": "SAME", "session_id": "first"}')");
    postFromPage(*second.webView, R"('{"action": "SAME", "session_id": "second-1"}')");
    postFromPage(*second.webView, R"('{"action": "SAME", "session_id": "second-2"}')");
    ASSERT_TRUE(waitForRequests(firstCalls, 1));
    ASSERT_TRUE(waitForRequests(secondCalls, 2));
    // Gives a message delivered to the wrong recorder time to show up before the lists are
    // compared.
    runFor(std::chrono::milliseconds(300));

    EXPECT_EQ(firstCalls.sessions(), (std::vector<std::string>{"first"}));
    EXPECT_EQ(secondCalls.sessions(), (std::vector<std::string>{"second-1", "second-2"}));
}

TEST_F(PageBridge, ThePageHasTheChannelWhileAnyActionIsRegistered)
{
    PageWindow page = openPromotionPage();
    EXPECT_EQ(channelInPage(*page.webView), "undefined");
    RequestRecorder calls;
    registerJavaScript(*page.webView, "A", calls.block());
    registerJavaScript(*page.webView, "B", calls.block());
    EXPECT_EQ(channelInPage(*page.webView), "object");

    // B is still registered, so the channel has to stay.
    unregisterJavaScript(*page.webView, "A");
    EXPECT_EQ(channelInPage(*page.webView), "object");
    // A is posted before B, so once B has arrived A should have as well; the 300 ms below allow
    // for a late one.
    postFromPage(*page.webView, R"('{"action": "A"}')");
    postFromPage(*page.webView, R"('{"action": "B"}')");
    ASSERT_TRUE(waitForRequests(calls, 1));
    runFor(std::chrono::milliseconds(300));
    ASSERT_EQ(calls.requests.size(), 1u) << "the withdrawn action reaches nothing";
    EXPECT_EQ(calls.requests[0].action, "B");

    unregisterJavaScript(*page.webView, "B");
    EXPECT_EQ(channelInPage(*page.webView), "undefined");
    // With the last action gone, the shared Container also holds nothing for this web view any
    // more.
    EXPECT_FALSE(Container::shared().objectForWebView(*page.webView));

    registerJavaScript(*page.webView, "C", calls.block());
    EXPECT_EQ(channelInPage(*page.webView), "object") << "registered again after it was removed";
    // Called without an action, this withdraws whatever the web view still has registered, here C.
    unregisterJavaScript(*page.webView);
    EXPECT_EQ(channelInPage(*page.webView), "undefined");
}

TEST_F(PageBridge, MessagesThatAreNoRequestAreDroppedAndLaterOnesStillArrive)
{
    PageWindow page = openPromotionPage();
    RequestRecorder calls;
    registerJavaScript(*page.webView, "A", calls.block());
    LogCapture log;

    // The first two are no valid JSON, the next two are JSON but no object, and the last two are
    // no text at all.
    const std::string dropped[] = {
        R"('not json')",
        R"('{"action": "A"')",
        R"('["A"]')",
        R"('7')",
        R"({action: 'A'})", // an object, not its text
        R"(42)",
    };
    for (const auto& body : dropped) {
        const auto posted = postFromPage(*page.webView, body);
        // The page is not told of the drop: posting succeeds, and only the log shows it.
        EXPECT_FALSE(posted.error) << body << ": " << (posted.error ? posted.error->description : "");
    }
    // Posted last, this shows that the handler still works after the bad messages. Its session
    // must be the only one recorded, so none of the six got through.
    postFromPage(*page.webView, R"('{"action": "A", "session_id": "after"}')");
    ASSERT_TRUE(waitForRequests(calls, 1));
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(calls.sessions(), (std::vector<std::string>{"after"}));
    EXPECT_GE(log.lines().size(), std::size(dropped)) << "each dropped message is logged";
}

} // namespace

namespace {

// The agent is asked of the class, without a web view, and must equal what a loaded page reads.
TEST_F(PageBridge, TheDefaultUserAgentIsWhatPagesSeeAsNavigatorUserAgent)
{
    PageWindow page = openPromotionPage();
    const std::string agent = PIWebKitView::defaultUserAgent();
    EXPECT_NE(agent.find("AppleWebKit/"), std::string::npos) << agent;
    EXPECT_EQ(pageValue(*page.webView, "navigator.userAgent"), agent);
}

} // namespace
