/*
 * Drives a PIWebView against the simulator's promotional page and checks both ends of its bridge:
 * what the page receives, and what reaches the log, the browser recorder and the hit recorder. The
 * fixture makes a bundle first; a test then makes an area from it, shows it and waits for WebKit
 * before it questions the page. Those waits run the main loop until a condition holds, because the
 * page answers asynchronously, whereas load and fade times follow a clock that the tests step by
 * hand. Events add up over a test, so counts include the version request the page makes on its
 * own.
 */
#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/WebContent/WebKitTestSupport.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

namespace {

using nlohmann::json;
using Event = std::map<std::string, std::string>;

// The promotional area in a window of its own, made with an installer bundle whose banner
// address is the simulator's promotional page, on a clock the test steps.
class PromotionalArea : public WebKitTest {
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        useBanner(promotionPageURL());
    }

    // Has to run before makeArea(), which hands the bundle to the area. SetUp() calls it with the
    // promotional page, and a test that needs another address calls it again first. The version
    // 4.5.6 written here is what the page gets back when it asks for the version.
    void useBanner(const std::string& banner)
    {
        bundle = makeTestBundle(folder / "Installer.app",
                                {{"BannerJumpURL", banner}, {"CFBundleShortVersionString", "4.5.6"}});
        // The picture has the size that makeArea() gives the area.
        writePicture(bundle.resourcesPath() / "Loading.png", 640, 360, 0x336699);
    }

    // The area, loading, in a window not shown yet.
    PIWebView& makeArea()
    {
        window = std::make_unique<Gtk::Window>();
        area = std::make_unique<PIWebView>(640, 360, bundle);
        window->set_child(*area);
        // The handler receives the address of navigationFinished, so the flag must outlive the web
        // view. The lambda captures nothing, and the unary plus turns it into a plain function
        // pointer that G_CALLBACK can cast.
        g_signal_connect(area->webView().webKitWebView(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* finished) {
                             // The signal also reports the earlier stages of a load. The finished
                             // stage comes last, after a failed load too, so the flag tells that
                             // the navigation ended and not that the page arrived.
                             if (event == WEBKIT_LOAD_FINISHED) {
                                 *finished = true;
                             }
                         }),
                         &navigationFinished);
        return *area;
    }

    // Returns with the load still under way. A test that needs the page calls showLoadedArea(),
    // and one that expects the load to fail follows up with waitForNavigation().
    PIWebView& showArea()
    {
        makeArea();
        present(*window);
        return *area;
    }

    // Waits until the web view has finished its navigation, whatever the area made of it.
    void waitForNavigation()
    {
        // Nothing sets the flag back to false, so a second wait in the same test would return at
        // once.
        EXPECT_TRUE(runUntilWebKit([&] { return navigationFinished; })) << "the navigation never finished";
    }

    // Presses and releases the mouse button at a point of the area, as the user does.
    void clickAt(double x, double y)
    {
        Input::moveTo(*area, x, y);
        Input::pressButton();
        Input::releaseButton();
        // A click may leave no trace, as in the top strip, so there is no condition to wait for;
        // the main loop just gets time to carry the press to the page.
        runFor(std::chrono::milliseconds(100));
    }

    // Loaded means more than a finished navigation: after a slow load, hasLoaded() turns true only
    // when the placeholder has faded. The test clock stands still during this wait, so the load
    // counts as quick and no fade delays it.
    PIWebView& showLoadedArea()
    {
        showArea();
        EXPECT_TRUE(runUntilWebKit([&] { return area->hasLoaded(); })) << "the page did not load";
        return *area;
    }

    // Posts a request from the page, as its own script does; returns its session.
    void postFromPage(const std::string& action, const std::string& params = "undefined")
    {
        // The params are pasted in as JavaScript source, so "undefined" passes no params and
        // "{url: 42}" passes an object. The trailing 0 gives the evaluation a plain value to
        // return.
        const Evaluation posted = evaluateInPage(area->webView(), "post('" + action + "', " + params + "); 0");
        EXPECT_FALSE(posted.error) << action << ": " << (posted.error ? posted.error->description : "");
    }

    // The answers the page received for an action, once there are `count` of them.
    std::vector<json> answersFor(const std::string& action, std::size_t count)
    {
        std::vector<json> found;
        // The list is emptied on each pass because the page's messages are read from the beginning
        // again. The wait ends at `count` or more, so the result can be longer than asked for;
        // with a count of 0 the condition holds on the first check, and the call just shows what
        // has arrived so far.
        EXPECT_TRUE(runUntilWebKit([&] {
            found.clear();
            for (const auto& received : receivedByPage(area->webView())) {
                // The default keeps a message without an action from throwing; it simply does not
                // match.
                if (received.value("action", "") == action) {
                    found.push_back(received);
                }
            }
            return found.size() >= count;
        })) << action
            << ": " << found.size() << " of " << count;
        return found;
    }

    // Gives back every WebView event so far, which can be more than `count`. Callers that want the
    // newest event ask for the exact number they expect and take the last one.
    std::vector<Event> webViewEventsOnceThereAre(std::size_t count)
    {
        EXPECT_TRUE(runUntilWebKit([&] { return hits.events("WebView").size() >= count; }))
            << hits.events("WebView").size() << " of " << count;
        return hits.events("WebView");
    }

    // Members are destroyed from the last to the first: the area goes before its window, and both
    // go before the flag, the recorders, the bundle and the folder. Keep that order when adding
    // one.
    TemporaryDirectory folder;
    Bundle bundle;
    HitRecorder hits;
    BrowserRecorder browser;
    bool navigationFinished = false; // set by the area's web view, so made before it
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<PIWebView> area;
};

TEST_F(PromotionalArea, AnswersTheVersionWithTheSessionOfEachRequest)
{
    showLoadedArea();
    // The page asks by itself as soon as it has loaded, with a session of its own.
    const json own = answersFor(BridgeVocabulary::VR_APP_GET_VERSION, 1).at(0);
    // Answers carry the session under "sesssion_id", while requests carry it under "session_id".
    // The status is text, not a number.
    EXPECT_EQ(own, (json{{"status", "200"},
                         {"action", "VR_APP_GET_VERSION"},
                         {"sesssion_id", "demo-1"},
                         {"result", {{"platform", "mac"}, {"version", "4.5.6"}}}}));

    // These two requests go straight to the channel instead of through the page's post(), which
    // lets the test choose the session: "abc" in the first, none in the second.
    evaluateInPage(area->webView(), R"(window.webkit.messageHandlers.VRClientFunction.postMessage(
        '{"mode": "h5_to_app", "action": "VR_APP_GET_VERSION", "session_id": "abc", "version": "1.0"}'); 0)");
    evaluateInPage(area->webView(), R"(window.webkit.messageHandlers.VRClientFunction.postMessage(
        '{"action": "VR_APP_GET_VERSION"}'); 0)");
    // Index 0 is the page's own request, and 1 and 2 are the requests above in the order they were
    // posted. A session comes back as it was sent; without one the answer has the key in neither
    // spelling.
    const auto answers = answersFor(BridgeVocabulary::VR_APP_GET_VERSION, 3);
    EXPECT_EQ(answers[1]["sesssion_id"], "abc");
    EXPECT_EQ(answers[1]["status"], "200");
    EXPECT_EQ(answers[1]["result"], own["result"]);
    EXPECT_FALSE(answers[2].contains("sesssion_id")) << answers[2].dump();
    EXPECT_FALSE(answers[2].contains("session_id"));
    EXPECT_EQ(answers[2]["result"], own["result"]);

    const auto events = webViewEventsOnceThereAre(3);
    for (const auto& event : events) {
        EXPECT_EQ(event, (Event{{"ec", "WebView"}, {"ea", "Get_Version_Succeed"}, {"el", ""}}));
    }
    EXPECT_EQ(pageValue(area->webView(), "document.getElementById('version').textContent"), "Installer 4.5.6 on mac");
}

TEST_F(PromotionalArea, LogsWhatThePageHandsOverAndAnswersWithoutChangingTheWindow)
{
    showLoadedArea();
    webViewEventsOnceThereAre(1); // the page's own version request
    const int windowWidth = window->get_width();
    const int windowHeight = window->get_height();
    // One request per row: its params as JavaScript source, the text the log must contain and the
    // "ea" value of the event it causes.
    struct Case {
        const char* action;
        std::string params;
        std::string logLine;
        std::string event;
    };
    // The rows fix how odd params are read: a missing text is logged as (null), a missing size as
    // 0, the text '1024' as 1024, and 7.9 is cut to 7. The spelling "widht" belongs to the logged
    // text.
    const Case cases[] = {
        {BridgeVocabulary::VR_APP_COLLECT_LOG, "{category: 'Install', action: 'Click', label: 'Banner', addition: 3}",
         "category:Install\n action:Click\n label:Banner\n addition:3", "Collect_User_Information_Succeed"},
        {BridgeVocabulary::VR_APP_COLLECT_LOG, "{category: 'Only'}",
         "category:Only\n action:(null)\n label:(null)\n addition:(null)", "Collect_User_Information_Succeed"},
        {BridgeVocabulary::VR_APP_RESIZE_WINDOW, "{width: 800, height: 600}", "widht: 800, height: 600",
         "Resize_Window_Succeed"},
        {BridgeVocabulary::VR_APP_RESIZE_WINDOW, "undefined", "widht: 0, height: 0", "Resize_Window_Succeed"},
        {BridgeVocabulary::VR_APP_RESIZE_WINDOW, "{width: '1024', height: 7.9}", "widht: 1024, height: 7",
         "Resize_Window_Succeed"},
        {BridgeVocabulary::VR_APP_CLOSE_WINDOW, "{url: 'https://example.com/done'}", "https://example.com/done",
         "Close_Window_Succeed"},
        {BridgeVocabulary::VR_APP_CLOSE_WINDOW, "{}", "(null)", "Close_Window_Succeed"},
    };
    // Answers are counted for each action, events over all actions. The second row therefore waits
    // for answer 2 of its action but for event 3, as eventCount starts at 1 for the page's version
    // request.
    std::map<std::string, std::size_t> answered;
    std::size_t eventCount = 1;
    for (const auto& [action, params, logLine, event] : cases) {
        // Made anew for each row, so that a line logged for an earlier row cannot satisfy this
        // one.
        LogCapture log;
        postFromPage(action, params);
        const json answer = answersFor(action, ++answered[action]).back();
        EXPECT_EQ(answer["status"], "200") << action << " " << params;
        EXPECT_TRUE(answer["sesssion_id"].is_string());
        EXPECT_FALSE(answer.contains("result"));
        EXPECT_TRUE(log.contains(logLine))
            << params << " logged: " << (log.lines().empty() ? std::string() : log.lines().back());
        EXPECT_EQ(webViewEventsOnceThereAre(++eventCount).back(),
                  (Event{{"ec", "WebView"}, {"ea", event}, {"el", ""}}));
    }
    // A resize or close could take effect after the answer, so the main loop runs on before the
    // window is looked at.
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(window->get_width(), windowWidth) << "the page cannot resize the window";
    EXPECT_EQ(window->get_height(), windowHeight);
    EXPECT_TRUE(window->get_visible()) << "nor close it";
}

TEST_F(PromotionalArea, OpensOnlyWebPagesInTheBrowser)
{
    showLoadedArea();
    webViewEventsOnceThereAre(1);
    struct Case {
        std::string params;
        bool desktopAnswers;
        std::optional<std::string> opened; // what reaches the desktop
        std::string status;
    };
    // Only http and https addresses get through, in either case of the scheme and with their text
    // unchanged. The "refused" address does reach the desktop, which declines it, hence a 500 with
    // an opened address. The rows without an opened address fail before that, although the desktop
    // would have agreed.
    const Case cases[] = {
        {"{url: 'https://example.com/offer?a=1&b=2'}", true, "https://example.com/offer?a=1&b=2", "200"},
        {"{url: 'http://127.0.0.1:8105/pages/product'}", true, "http://127.0.0.1:8105/pages/product", "200"},
        {"{url: 'HTTPS://example.com/'}", true, "HTTPS://example.com/", "200"},
        {"{url: 'https://example.com/refused'}", false, "https://example.com/refused", "500"},
        {"{url: 'file:///etc/passwd'}", true, std::nullopt, "500"},
        {"{url: 'file:///tmp/'}", true, std::nullopt, "500"},
        {"{url: 'javascript:alert(1)'}", true, std::nullopt, "500"},
        {"{url: 'ssh://example.com/'}", true, std::nullopt, "500"},
        {"{url: 'no address at all'}", true, std::nullopt, "500"},
        {"{url: 42}", true, std::nullopt, "500"},
        {"{}", true, std::nullopt, "500"},
        {"undefined", true, std::nullopt, "500"},
    };
    std::size_t count = 0;
    for (const auto& [params, desktopAnswers, opened, status] : cases) {
        // The recorder is shared by all rows, so its list and its answer must be set before the
        // request is posted.
        browser.opened.clear();
        browser.answer = desktopAnswers;
        postFromPage(BridgeVocabulary::VR_APP_OPEN_BROWSER, params);
        const json answer = answersFor(BridgeVocabulary::VR_APP_OPEN_BROWSER, ++count).back();
        EXPECT_EQ(answer["status"], status) << params;
        EXPECT_EQ(browser.opened, opened ? std::vector<std::string>{*opened} : std::vector<std::string>{}) << params;

        // One event per row comes on top of the page's version request: the first row waits for 2
        // events, the twelfth for 13.
        const Event event = webViewEventsOnceThereAre(count + 1).back();
        if (status == "200") {
            // A success has no "el" key at all, unlike the version event, which has an empty one.
            EXPECT_EQ(event, (Event{{"ec", "WebView"}, {"ea", "Open_Browser_Succeed"}})) << params;
        } else {
            // The label is the request's params as JSON text.
            const std::string label =
                params == "undefined"
                    ? "(null)"
                    : json::parse(pageValue(area->webView(), "JSON.stringify(" + params + ")").get<std::string>())
                          .dump();
            // The page turns the params into JSON text, and parsing and dumping it here gives
            // nlohmann's compact form, with sorted keys and no spaces: {url: 42} becomes
            // {"url":42}.
            EXPECT_EQ(event, (Event{{"ec", "WebView"}, {"ea", "Open_Browser_Failed"}, {"el", label}})) << params;
        }
    }
}

TEST_F(PromotionalArea, TheLinkOfThePageOpensThroughTheInstaller)
{
    showLoadedArea();
    // A scripted click runs the page's own handling of the link, so this covers the way from the
    // element over the bridge to the browser without the test posting anything itself.
    evaluateInPage(area->webView(), "document.getElementById('product').click(); 0");
    const json answer = answersFor(BridgeVocabulary::VR_APP_OPEN_BROWSER, 1).at(0);
    EXPECT_EQ(answer["status"], "200");
    EXPECT_EQ(browser.opened, (std::vector<std::string>{servicesSimulator().baseURL() + "pages/product"}));
    EXPECT_NE(pageValue(area->webView(), "location.href").get<std::string>().find("pages/banner"), std::string::npos)
        << "the page itself stays";
}

TEST_F(PromotionalArea, AQuickLoadHidesThePlaceholderAtOnceAndTheContentIsShownOnce)
{
    showLoadedArea();
    EXPECT_FALSE(area->imageView().get_visible());
    EXPECT_FALSE(area->isPlaying());
    EXPECT_FALSE(pageValue(area->webView(), "document.body.classList.contains('shown')"));

    // The page has loaded, so play starts at once and nothing is left waiting. The second call,
    // and the third one further down, find play already on and must not send the message again.
    area->startPlay();
    area->startPlay();
    EXPECT_TRUE(area->isPlaying());
    EXPECT_FALSE(area->waitForPlay());
    const json shown = answersFor(BridgeVocabulary::VR_APP_SHOW_CONTENT, 1).at(0);
    // This message is a request from the app, so it has a mode and a version where an answer would
    // have a status.
    EXPECT_EQ(shown["mode"], "app_no_resp");
    EXPECT_EQ(shown["version"], "1.0");
    EXPECT_FALSE(shown.contains("status"));
    EXPECT_FALSE(shown.contains("params"));
    // Event 1 is the page's version request and event 2 the shown content. The result is not
    // checked here, since the comparison at the end fails if the event is missing.
    runUntilWebKit([&] { return hits.events("WebView").size() >= 2; });
    area->startPlay();
    runFor(std::chrono::milliseconds(300));
    // answersFor() returns all matching messages, so a second one would make the size 2.
    EXPECT_EQ(answersFor(BridgeVocabulary::VR_APP_SHOW_CONTENT, 1).size(), 1u) << "sent at most once";
    EXPECT_TRUE(pageValue(area->webView(), "document.body.classList.contains('shown')"));

    std::vector<Event> showEvents;
    for (const auto& event : hits.events("WebView")) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It takes in any outcome of showing the content and leaves out the version
        // event.
        if (event.at("ea").rfind("Show_Content", 0) == 0) {
            showEvents.push_back(event);
        }
    }
    EXPECT_EQ(showEvents, (std::vector<Event>{{{"ec", "WebView"}, {"ea", "Show_Content_Succeed"}, {"el", ""}}}));
}

TEST_F(PromotionalArea, ScreenReadersFindThePlaceholderAndThePageByTheirNames)
{
    // GTK's check returns null on a match and otherwise a newly allocated text with the value it
    // found, which the caller has to free.
    auto named = [](GtkWidget* widget, const char* name) {
        char* mismatch =
            gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name);
        g_free(mismatch);
        return mismatch == nullptr;
    };
    showLoadedArea();
    EXPECT_TRUE(named(GTK_WIDGET(area->imageView().gobj()), "Loading"));
    EXPECT_TRUE(runUntilWebKit([&] { return named(area->webView().widget(), "Demo"); })) << "the page's title";
}

TEST_F(PromotionalArea, ASlowLoadFadesThePlaceholderAndAWaitingPlayStartsAfterTheFade)
{
    // Play is requested and the clock stepped before the test waits for the navigation, so the
    // load is measured as 0.6 seconds and counts as slow.
    makeArea();
    // With no page yet the start is only remembered: waitForPlay() is true and isPlaying() false
    // until the fade is over.
    area->startPlay();
    EXPECT_TRUE(area->waitForPlay());
    EXPECT_FALSE(area->isPlaying());
    advanceClock(0.6); // the page takes longer than half a second
    present(*window);
    waitForNavigation();
    runFrames(*window);

    EXPECT_TRUE(area->imageView().get_visible());
    // The clock has not moved since the load finished, so the fade still stands at its beginning.
    EXPECT_DOUBLE_EQ(area->imageView().get_opacity(), 1.0);
    EXPECT_FALSE(area->hasLoaded()) << "loaded only once the fade is over";
    // The fade lasts one second: after this step it is half done, and the next step of 0.5 ends
    // it.
    advanceClock(0.5);
    EXPECT_NEAR(area->imageView().get_opacity(), 0.5, 0.01);
    EXPECT_TRUE(area->imageView().get_visible());
    runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(area->isPlaying());
    // A count of 0 does not wait, so it is the 300 ms above that give a message sent too early
    // time to arrive.
    EXPECT_TRUE(answersFor(BridgeVocabulary::VR_APP_SHOW_CONTENT, 0).empty());

    // The end of the fade brings three changes together: the placeholder is hidden, the area
    // counts as loaded and the waiting play starts.
    advanceClock(0.5);
    EXPECT_FALSE(area->imageView().get_visible());
    EXPECT_TRUE(area->hasLoaded());
    EXPECT_TRUE(area->isPlaying());
    EXPECT_FALSE(area->waitForPlay());
    EXPECT_EQ(answersFor(BridgeVocabulary::VR_APP_SHOW_CONTENT, 1).size(), 1u);
}

TEST_F(PromotionalArea, APageThatNeverLoadsKeepsThePlaceholderAndThePlayWaits)
{
    // A port held by a socket that does not listen: every connection is refused. (WebKit
    // turns the ports it blocks, such as 1 or 9, into about:blank instead of a failure.)
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind() pick a free one; getsockname()
    // then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    useBanner("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never");
    showArea();
    area->startPlay();
    // The refused load also ends in a finished navigation, so this wait returns although no page
    // came.
    waitForNavigation();
    runFor(std::chrono::milliseconds(300));
    // Five seconds exceed the half second of a quick load and the one-second fade together, so a
    // fade that had wrongly begun would be over by now.
    advanceClock(5);
    EXPECT_FALSE(area->hasLoaded());
    EXPECT_TRUE(area->imageView().get_visible());
    EXPECT_DOUBLE_EQ(area->imageView().get_opacity(), 1.0);
    EXPECT_TRUE(area->waitForPlay());
    EXPECT_FALSE(area->isPlaying());
    // Without a page no script asks for the version, and the waiting play sends nothing, so even
    // the usual first event is absent.
    EXPECT_TRUE(hits.events("WebView").empty());
    ::close(socket);
}

TEST_F(PromotionalArea, TheTopStripNeverReachesThePageAndMovesTheWindow)
{
    showLoadedArea();
    runFor(std::chrono::milliseconds(300));
    // Heights 10 and 31 belong to the strip, height 200 to the web view. A GtkWindowHandle moves
    // its window when dragged, and being on top it takes the press before the page can.
    EXPECT_TRUE(GTK_IS_WINDOW_HANDLE(gtk_widget_pick(GTK_WIDGET(area->gobj()), 100, 10, GTK_PICK_DEFAULT)));
    EXPECT_TRUE(GTK_IS_WINDOW_HANDLE(gtk_widget_pick(GTK_WIDGET(area->gobj()), 600, 31, GTK_PICK_DEFAULT)));
    EXPECT_EQ(gtk_widget_pick(GTK_WIDGET(area->gobj()), 100, 200, GTK_PICK_DEFAULT), area->webView().widget());

    // The strip is clicked first, so a press that reached the page late would still show up as an
    // extra entry in the final comparison.
    clickAt(100, 10);
    EXPECT_EQ(pageValue(area->webView(), "presses"), json::array()) << "10 points below the top edge";
    clickAt(100, 200);
    ASSERT_TRUE(runUntilWebKit([&] { return pageValue(area->webView(), "presses").size() == 1; }));
    // The web view starts at the area's own corner, so the page reports the same coordinates that
    // were clicked.
    EXPECT_EQ(pageValue(area->webView(), "presses"), (json{{100, 200}}));
}

TEST_F(PromotionalArea, WebViewAndPlaceholderKeepTheFrameTheAreaWasMadeWith)
{
    makeArea();
    advanceClock(1); // a slow load: the placeholder stays while it fades
    present(*window);
    // The window asks for more room and the area is told to expand, yet both children must keep
    // 640 by 360.
    window->set_default_size(900, 700);
    area->set_hexpand(true);
    area->set_vexpand(true);
    runFor(std::chrono::milliseconds(300));
    // The placeholder's size below means something only while it is visible.
    EXPECT_TRUE(area->imageView().get_visible());
    EXPECT_EQ(gtk_widget_get_width(area->webView().widget()), 640);
    EXPECT_EQ(gtk_widget_get_height(area->webView().widget()), 360);
    EXPECT_EQ(area->imageView().get_width(), 640);
    EXPECT_EQ(area->imageView().get_height(), 360);
}

} // namespace
