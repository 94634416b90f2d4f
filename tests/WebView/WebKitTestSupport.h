#pragma once

#include "demo/services/ServicesSimulator.h"
#include "ProductInstaller/Controls/WebView/BridgeWebView.h"
#include "ProductInstaller/Controls/WebView/PIWebKitView.h"
#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Platform/DesktopTesting.h"
#include "Support/URL.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Starts GTK once per process (the tests run under a display, Xvfb on CI).
void startGtk();

// Runs the main loop until the condition holds or the real time is up; returns the condition.
// The time is only a bound for a broken run: WebKit's processes answer in well under a second.
bool runMainLoopUntil(const std::function<bool()>& condition, double seconds = 60);
// Runs the main loop for what is already queued, and for a little real time so that WebKit's
// processes can answer whatever they were asked.
void settleMainLoop(double seconds = 0.3);

// What a script evaluated in a page gave.
struct Evaluation {
    bool done = false;
    std::optional<nlohmann::json> result;
    std::optional<ScriptError> error;
};
Evaluation evaluateInPage(BridgeWebView& webView, const std::string& script);
// The script's value; fails the test when the page reported an error.
nlohmann::json pageValue(BridgeWebView& webView, const std::string& script);

// The services simulator (one per process), serving the promotional page.
ServicesSimulator& servicesSimulator();
std::string promotionPageURL();

// A web view in a window of its own, with the promotional page loaded.
struct PageWindow {
    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<PIWebKitView> webView;
};
PageWindow openPromotionPage();

// What the page's VRAppInvoke received, oldest first.
std::vector<nlohmann::json> receivedByPage(BridgeWebView& webView);
// Waits until the page has received at least `count` objects, and returns them.
std::vector<nlohmann::json> waitForReceived(BridgeWebView& webView, std::size_t count);

// The Google Analytics hits sent while it lives.
class HitRecorder {
public:
    HitRecorder();
    ~HitRecorder();
    HitRecorder(const HitRecorder&) = delete;
    HitRecorder& operator=(const HitRecorder&) = delete;

    // The parameters ("ec", "ea", "el") of the event hits of a category, in order.
    std::vector<std::map<std::string, std::string>> events(const std::string& category) const;

private:
    std::shared_ptr<std::vector<PIGoogleHit>> hits_ = std::make_shared<std::vector<PIGoogleHit>>();
    PIGoogleReporter::HitSender previous_;
};

// The addresses handed to the desktop to open while it lives; each is opened when `answer`
// is set, else refused.
class BrowserRecorder {
public:
    BrowserRecorder();
    ~BrowserRecorder();
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;

    std::vector<std::string> opened;
    bool answer = true;

private:
    DesktopTesting::OpenURLHandler previous_;
};

// Writes a PNG picture of one colour (0xRRGGBB).
void writePicture(const std::filesystem::path& path, int width, int height, unsigned rgb);

// The pointer as the user moves it, through the X server. A window the pointer goes to first
// moves to the bottom right of the screen, away from the other test windows, and on top.
void movePointerTo(Gtk::Widget& widget, double x, double y);
// To a corner of the screen outside every window.
void movePointerAway();
// Gives the window the keyboard focus (there is no window manager to do it), so that it is
// the active window.
void focusWindow(Gtk::Window& window);
// Where the window's top left corner lies on the screen.
std::pair<int, int> windowPosition(Gtk::Window& window);
// The first mouse button.
void pressButton();
void releaseButton();
// Presses and releases the first mouse button at a point of a shown widget.
void clickAt(Gtk::Widget& widget, double x, double y);

// Tests that show windows and web views.
class WebKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startGtk(); }
};
