// A promotional page that floods the page bridge: thousands of requests at once, texts that
// are no JSON, a message of tens of MB, JSON nested a hundred thousand deep, and requests to
// open addresses that are no web pages. The installer answers what it answers, opens nothing
// but web pages, and stays responsive; nothing crashes.

#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/WebContent/WebKitTestSupport.h"

namespace {

using nlohmann::json;

constexpr int versionRequests = 3000;

// The flood, as the page's own script would send it.
const std::string flood = R"JS((function () {
  const send = (message) => window.webkit.messageHandlers.VRClientFunction.postMessage(message);
  for (let i = 0; i < )JS" +
                          std::to_string(versionRequests) + R"JS(; ++i) {
    send(JSON.stringify({action: "VR_APP_GET_VERSION", session_id: "flood-" + i}));
  }
  for (let i = 0; i < 500; ++i) {
    send("no JSON " + i);
    send(JSON.stringify([i]));
    send({action: "VR_APP_GET_VERSION", session_id: "not a text"});
  }
  const addresses = ["javascript:alert(1)", "file:///etc/passwd", "x-unknown-scheme://run", "about:blank", ""];
  for (let i = 0; i < 200; ++i) {
    send(JSON.stringify({action: "VR_APP_OPEN_BROWSER", session_id: "open-" + i, params: {url: addresses[i % 5]}}));
    send(JSON.stringify({action: "VR_APP_RESIZE_WINDOW", params: {width: 1e300, height: -1e300}}));
    send(JSON.stringify({action: "VR_APP_NO_SUCH_ACTION", params: {}}));
  }
  send(JSON.stringify({action: "VR_APP_GET_VERSION", session_id: "huge", params: {pad: "p".repeat(32 << 20)}}));
  send(JSON.stringify({action: "VR_APP_COLLECT_LOG", params: {category: "c".repeat(1 << 20)}}));
  send("[".repeat(100000) + "]".repeat(100000));
  send(JSON.stringify({action: "VR_APP_GET_VERSION", session_id: "last"}));
  return 0;
})())JS";

class HostilePage : public WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        bundle = makeTestBundle(folder / "Installer.app",
                                {{"BannerJumpURL", promotionPageURL()}, {"CFBundleShortVersionString", "9.9.9"}});
        writePicture(bundle.resourcesPath() / "Loading.png", 640, 360, 0x336699);
        window = std::make_unique<Gtk::Window>();
        area = std::make_unique<PIWebView>(640, 360, bundle);
        window->set_child(*area);
        window->present();
        ASSERT_TRUE(runUntilWebKit([&] { return area->hasLoaded(); })) << "the page did not load";
    }

    // How many of the page's received answers are to the version action.
    std::size_t versionAnswers()
    {
        std::size_t count = 0;
        for (const auto& received : receivedByPage(area->webView())) {
            count += received.value("action", "") == BridgeVocabulary::VR_APP_GET_VERSION ? 1 : 0;
        }
        return count;
    }

    TemporaryDirectory folder;
    Bundle bundle;
    HitRecorder hits;
    BrowserRecorder browser;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<PIWebView> area;
};

TEST_F(HostilePage, AFloodOfMessagesIsAnsweredAndOpensNothingButWebPages)
{
    LogCapture log;
    ASSERT_TRUE(runUntilWebKit([&] { return versionAnswers() >= 1; })) << "the page's own request";
    const Evaluation posted = evaluateInPage(area->webView(), flood);
    ASSERT_FALSE(posted.error) << posted.error->description;

    // Every version request that is a text of a JSON object is answered: the page's own one,
    // the flood, the huge one and the last one.
    const std::size_t expected = 1 + versionRequests + 2;
    EXPECT_TRUE(runUntilWebKit([&] { return versionAnswers() >= expected; })) << versionAnswers() << " of " << expected;
    EXPECT_TRUE(browser.opened.empty()) << browser.opened.front();
    // And the installer still answers at once.
    EXPECT_EQ(pageValue(area->webView(), "document.getElementById('version').textContent"), "Installer 9.9.9 on mac");
    EXPECT_EQ(pageValue(area->webView(), "6 * 7"), 42);
}

} // namespace
