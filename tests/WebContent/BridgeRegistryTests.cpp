/*
 * Checks the registry that connects web views with handlers for the actions their pages send.
 * `FakeWebView` stands in for the browser: registering an action hooks the shared `Container` into
 * one of its channels, `post` sends a message through that channel, and a `RequestRecorder` shows
 * which handler was reached. Calls in the other direction end in `evaluateJavaScript`, which keeps
 * the script and reports a prepared result. The container is shared by the whole process, so tests
 * compare its number of entries with the number they found at the start.
 */
#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/Container.h"
#include "ProductInstaller/Gtk/WebContent/WebViewExtensions.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/WebContent/RequestRecorder.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// A web view without a page: it records what the bridge does with it, and posts messages as
// its page would.
class FakeWebView final : public BridgeWebView {
public:
    // Tells a test that the view is gone after the test has given up its own pointer. The flag
    // must outlive the view.
    ~FakeWebView() override
    {
        if (destroyed) {
            *destroyed = true;
        }
    }

    void addScriptMessageHandler(ScriptMessageReceiver& receiver, const std::string& name) override
    {
        // A second add under the same name would only overwrite the entry in the map, so the
        // counter is what reveals it. The receiver is kept as a bare pointer and must live as long
        // as its channel.
        channels[name] = &receiver;
        ++channelsAdded;
    }
    void removeScriptMessageHandler(const std::string& name) override
    {
        // Counts even when there is no such channel, so that a needless removal shows up in the
        // tests.
        channels.erase(name);
        ++channelsRemoved;
    }
    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override
    {
        scripts.push_back(script);
        // The completion runs before this call returns and gets `answer` and `error` as they stand
        // at that moment. A test sets both before the call whose outcome they describe.
        if (completion) {
            completion(answer, error);
        }
    }

    // Posts to a channel of the page, when the page has it.
    void post(std::optional<std::string> body, const std::string& name = BridgeVocabulary::VRClientFunction)
    {
        // Without a channel the message vanishes, as nobody listens for it. The iterator is not
        // used after the call, because a handler may remove its own channel while it runs.
        if (auto channel = channels.find(name); channel != channels.end()) {
            channel->second->didReceiveScriptMessage(*this, ScriptMessage{name, std::move(body)});
        }
    }
    // The optional is spelled out because a plain string converts to `json` just as well, which
    // would leave the choice between the two overloads open.
    void post(const json& message) { post(std::optional<std::string>(message.dump())); }

    std::map<std::string, ScriptMessageReceiver*> channels;
    int channelsAdded = 0;
    int channelsRemoved = 0;
    std::vector<std::string> scripts;
    std::optional<json> answer = json("received");
    std::optional<ScriptError> error;
    bool* destroyed = nullptr;
};

class BridgeRegistry : public ::testing::Test {
protected:
    // Only differences between two calls mean anything, since the registry is not emptied for each
    // test.
    std::size_t entries() const { return Container::shared().objects().size(); }
};

TEST_F(BridgeRegistry, TheChannelIsAddedWithTheFirstActionAndRemovedWithTheLast)
{
    auto webView = std::make_shared<FakeWebView>();
    const std::size_t before = entries();
    RequestRecorder calls;

    registerJavaScript(*webView, "A", calls.block());
    registerJavaScript(*webView, "B", calls.block());
    // Registering "A" again replaces its handler: there are still two blocks, one entry and one
    // channel afterwards.
    registerJavaScript(*webView, "A", calls.block());
    EXPECT_EQ(webView->channelsAdded, 1);
    EXPECT_TRUE(webView->channels.contains(BridgeVocabulary::VRClientFunction));
    EXPECT_EQ(entries(), before + 1) << "one entry per web view";
    ASSERT_TRUE(Container::shared().objectForWebView(*webView));
    EXPECT_EQ(Container::shared().objectForWebView(*webView)->countOfBlocks(), 2u);

    // "B" is still registered, so the channel has to stay. It goes only when the last action does.
    unregisterJavaScript(*webView, "A");
    EXPECT_EQ(webView->channelsRemoved, 0);
    EXPECT_EQ(entries(), before + 1);
    unregisterJavaScript(*webView, "never registered");
    EXPECT_EQ(webView->channelsRemoved, 0);

    unregisterJavaScript(*webView, "B");
    EXPECT_EQ(webView->channelsRemoved, 1);
    EXPECT_TRUE(webView->channels.empty());
    EXPECT_EQ(entries(), before);
    EXPECT_FALSE(Container::shared().objectForWebView(*webView));

    unregisterJavaScript(*webView, "B");
    // Without an action name the call withdraws whatever the view still has registered. Here that
    // is nothing, so the channel must not be removed a second time.
    unregisterJavaScript(*webView);
    EXPECT_EQ(webView->channelsRemoved, 1) << "nothing left to withdraw";

    registerJavaScript(*webView, "C", calls.block());
    EXPECT_EQ(webView->channelsAdded, 2) << "a new first action adds the channel again";
    unregisterJavaScript(*webView);
    EXPECT_EQ(webView->channelsRemoved, 2);
    EXPECT_EQ(entries(), before);
}

// Both views register the same action, so the action alone cannot decide who is called. The
// session ids show that the view a message came from does, and that messages keep their order.
TEST_F(BridgeRegistry, EachWebViewGetsOnlyItsOwnMessages)
{
    auto first = std::make_shared<FakeWebView>();
    auto second = std::make_shared<FakeWebView>();
    RequestRecorder firstCalls;
    RequestRecorder secondCalls;
    registerJavaScript(*first, "SAME", firstCalls.block());
    registerJavaScript(*second, "SAME", secondCalls.block());

    first->post(json{{"action", "SAME"}, {"session_id", "1"}});
    second->post(json{{"action", "SAME"}, {"session_id", "2"}});
    second->post(json{{"action", "SAME"}, {"session_id", "3"}});

    EXPECT_EQ(firstCalls.sessions(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(secondCalls.sessions(), (std::vector<std::string>{"2", "3"}));
}

TEST_F(BridgeRegistry, MessagesThatAreNoRequestAreDroppedAndTheNextOneStillArrives)
{
    auto webView = std::make_shared<FakeWebView>();
    RequestRecorder calls;
    registerJavaScript(*webView, "A", calls.block());
    LogCapture log;

    struct Case {
        std::optional<std::string> body;
        bool logged;
    };
    // Messages that do not parse to an object cost one log line each. Objects without a usable
    // action or without a matching handler are dropped silently.
    const Case cases[] = {
        {std::nullopt, true},           // a value that is no text (an object, a number)
        {"not json", true},             //
        {"{\"action\": \"A\"", true},   // cut short
        {"[\"A\"]", true},              // JSON, but no object
        {"\"A\"", true},                //
        {"42", true},                   //
        {"{}", false},                  // no action
        {"{\"action\": 7}", false},     // an action that is no text
        {"{\"action\": \"B\"}", false}, // an action without a handler
    };
    for (const auto& [body, logged] : cases) {
        const std::size_t linesBefore = log.lines().size();
        webView->post(body);
        EXPECT_EQ(log.lines().size(), linesBefore + (logged ? 1 : 0)) << body.value_or("(no text)");
    }
    EXPECT_TRUE(calls.requests.empty());
    EXPECT_TRUE(webView->scripts.empty()) << "nothing is answered";

    // Hooks the container directly into a channel it never asked for. The message therefore does
    // reach it, and the container itself has to turn it away by the channel's name.
    webView->channels["other"] = &Container::shared();
    webView->post(std::optional<std::string>(json{{"action", "A"}}.dump()), "other");
    EXPECT_TRUE(calls.requests.empty()) << "only the VRClientFunction channel carries requests";

    webView->post(json{{"action", "A"}});
    EXPECT_EQ(calls.requests.size(), 1u);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST_F(BridgeRegistry, AWebViewThatGoesLeavesTheRegistryAndIsNeverKeptAlive)
{
    const std::size_t before = entries();
    auto staying = std::make_shared<FakeWebView>();
    bool destroyed = false;
    auto going = std::make_shared<FakeWebView>();
    going->destroyed = &destroyed;
    RequestRecorder calls;
    registerJavaScript(*going, "A", calls.block());
    registerJavaScript(*staying, "A", calls.block());
    EXPECT_EQ(entries(), before + 2);

    // Holding the entry lets the test question it after the view has gone. The entry does not own
    // the view, so this pointer does not keep the view alive.
    auto entry = Container::shared().objectForWebView(*going);
    ASSERT_TRUE(entry);
    EXPECT_EQ(Container::shared().append(*going), entry) << "one entry per web view";

    // Gives up the last owning pointer, so the view is destroyed right here. No action was
    // unregistered first: the entry must leave the registry by itself, while the one for `staying`
    // remains and keeps working.
    going.reset();
    EXPECT_TRUE(destroyed) << "the registry holds no reference that keeps it";
    EXPECT_TRUE(entry->isGone());
    EXPECT_FALSE(entry->webView());
    EXPECT_EQ(entries(), before + 1);
    ASSERT_TRUE(Container::shared().objectForWebView(*staying));

    staying->post(json{{"action", "A"}});
    EXPECT_EQ(calls.requests.size(), 1u);
}

TEST_F(BridgeRegistry, AWebViewNotOwnedThroughASharedPointerGetsNoEntry)
{
    // A view on the stack has no shared pointer from which a weak reference could be made.
    // Registration then does nothing at all: no entry, and no channel that would outlast the
    // view's registration.
    FakeWebView unowned;
    RequestRecorder calls;
    registerJavaScript(unowned, "A", calls.block());
    EXPECT_EQ(unowned.channelsAdded, 0);
    EXPECT_FALSE(Container::shared().objectForWebView(unowned));
}

TEST_F(BridgeRegistry, AHandlerMayWithdrawActionsWhileItRuns)
{
    auto webView = std::make_shared<FakeWebView>();
    int calls = 0;
    // The handler withdraws the very action it is running for, and with it the channel that
    // delivered the message. Delivery must survive this, and the second post finds no channel, so
    // the count stays at 1.
    registerJavaScript(*webView, "ONCE", [&](const PIRequestBody&) {
        ++calls;
        unregisterJavaScript(*webView);
    });
    webView->post(json{{"action", "ONCE"}});
    webView->post(json{{"action", "ONCE"}});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(webView->channels.empty());
}

TEST(WeakObjectBlocks, AnEmptyHandlerRemovesItsAction)
{
    auto webView = std::make_shared<FakeWebView>();
    WeakObject entry(webView);
    EXPECT_EQ(entry.webView(), webView);
    entry.setBlock([](const PIRequestBody&) {}, "A");
    entry.setBlock([](const PIRequestBody&) {}, "B");
    EXPECT_TRUE(entry.blockForKey("A"));
    EXPECT_FALSE(entry.blockForKey("C"));
    // An empty function is not stored as a handler. It removes the action, so `countOfBlocks`
    // falls from 2 to 1.
    entry.setBlock(nullptr, "A");
    EXPECT_FALSE(entry.blockForKey("A"));
    EXPECT_EQ(entry.countOfBlocks(), 1u);
    entry.clearBlocks();
    EXPECT_EQ(entry.countOfBlocks(), 0u);
}

TEST(PageInvocation, CallsVRAppInvokeWithTheBodyAndHandsOnWhatThePageReported)
{
    auto webView = std::make_shared<FakeWebView>();
    std::vector<std::pair<std::optional<json>, std::optional<ScriptError>>> reports;
    auto record = [&](const std::optional<json>& result, const std::optional<ScriptError>& error) {
        reports.emplace_back(result, error);
    };

    responseJavaScript(*webView, PIResponseBody(404, "A", "s"), record);
    // From here on the fake reports a failed script: an error and no result. The first call ran
    // before this and reported "received" without an error.
    webView->error = ScriptError{"TypeError: VRAppInvoke is not a function"};
    webView->answer.reset();
    requestJavaScript(*webView, PIRequestBody(2, "VR_APP_SHOW_CONTENT", std::nullopt), record);
    // The callback may be left out. The script still runs, which makes three scripts but only two
    // reports.
    responseJavaScript(*webView, PIResponseBody(200, "A", "s"));

    ASSERT_EQ(webView->scripts.size(), 3u);
    const std::string& answer = webView->scripts[0];
    // Fatal checks, because the slicing below relies on this form.
    ASSERT_EQ(answer.rfind("VRAppInvoke(", 0), 0u) << answer;
    ASSERT_EQ(answer.back(), ')');
    // Cuts out the argument: `VRAppInvoke(` has 12 characters, and the closing bracket makes 13
    // that do not belong to the JSON.
    EXPECT_EQ(json::parse(answer.substr(12, answer.size() - 13)),
              (json{{"status", "404"}, {"action", "A"}, {"sesssion_id", "s"}}));

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].first, json("received"));
    EXPECT_FALSE(reports[0].second);
    EXPECT_FALSE(reports[1].first);
    ASSERT_TRUE(reports[1].second);
    EXPECT_EQ(reports[1].second->description, "TypeError: VRAppInvoke is not a function");
}

// The page is called even when the body has no JSON text. It gets the bare word null, and the
// failure leaves one line in the log.
TEST(PageInvocation, ABodyThatCannotBeWrittenCallsThePageWithNull)
{
    auto webView = std::make_shared<FakeWebView>();
    LogCapture log;
    responseJavaScript(*webView, PIResponseBody(200, std::string("\xff"), "s"));
    ASSERT_EQ(webView->scripts.size(), 1u);
    EXPECT_EQ(webView->scripts[0], "VRAppInvoke(null)");
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
