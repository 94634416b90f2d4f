#pragma once

#include "ProductInstaller/Gtk/WebContent/BridgeWebView.h"
#include "ProductInstaller/Gtk/WebContent/PIWebKitView.h"
#include "ProductInstaller/Platform/DesktopTesting.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/Gtk/GtkTestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Tests of web views and the carousel, in windows on the test process's own display (see
// tests/Gtk/GtkTestSupport.h), with the animation clock standing still until the test moves it.
// WebKit's processes run without their sandbox in every test (see tests/TestSupport/TestMain.cpp).
using WebKitTest = GtkTest;

// How long a test waits for what WebKit's processes do: only a bound for a broken run, they
// answer in well under a second.
inline constexpr std::chrono::seconds webKitLimit{60};
bool runUntilWebKit(const std::function<bool()>& condition);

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

// Where the window's top left corner lies on the screen.
std::pair<int, int> windowPosition(Gtk::Window& window);
