/*
 * Lets tests load pages, run scripts in them and record what would leave the process. WebKit
 * answers from other processes, so the helpers start a request and then run the main loop until a
 * callback has set a flag or the limit has passed. Pages come from one simulator that the whole
 * process shares. The recorders put their own handler in a process-wide place and give the
 * previous one back when they end, so nested ones have to end in reverse order.
 */
#include "tests/WebContent/WebKitTestSupport.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

bool runUntilWebKit(const std::function<bool()>& condition)
{
    return runUntil(condition, webKitLimit);
}

Evaluation evaluateInPage(BridgeWebView& webView, const std::string& script)
{
    // Shared with the callback, because a report that comes after the time limit would otherwise
    // write to a local that is gone.
    auto evaluation = std::make_shared<Evaluation>();
    webView.evaluateJavaScript(script, [evaluation](const auto& result, const auto& error) {
        evaluation->result = result;
        evaluation->error = error;
        evaluation->done = true;
    });
    EXPECT_TRUE(runUntilWebKit([&] { return evaluation->done; })) << "no report of: " << script;
    return *evaluation;
}

nlohmann::json pageValue(BridgeWebView& webView, const std::string& script)
{
    Evaluation evaluation = evaluateInPage(webView, script);
    // GoogleTest builds the message only on failure, which is when there is an error to read.
    EXPECT_FALSE(evaluation.error) << script << ": " << evaluation.error->description;
    return evaluation.result.value_or(nlohmann::json());
}

ServicesSimulator& servicesSimulator()
{
    // Neither this folder nor the simulator is ever deleted, so the pages stay available to later
    // tests until the process ends.
    static TemporaryDirectory* folder = new TemporaryDirectory("services");
    static ServicesSimulator* simulator = [] {
        SimulatorOptions options;
        options.folder = folder->path();
        auto* started = new ServicesSimulator(options);
        const std::string failure = started->start();
        EXPECT_EQ(failure, "");
        return started;
    }();
    return *simulator;
}

std::string promotionPageURL()
{
    return servicesSimulator().baseURL() + "pages/banner";
}

PageWindow openPromotionPage()
{
    PageWindow page;
    page.window = std::make_unique<Gtk::Window>();
    page.window->set_default_size(640, 360);
    page.webView = PIWebKitView::create();
    gtk_window_set_child(page.window->gobj(), page.webView->widget());
    present(*page.window);
    bool loaded = false;
    page.webView->setNavigationFinishedHandler([&loaded] { loaded = true; });
    page.webView->loadURL(promotionPageURL());
    EXPECT_TRUE(runUntilWebKit([&] { return loaded; })) << "the promotional page did not load";
    // The handler refers to a local of this function, so it has to go before the return.
    page.webView->setNavigationFinishedHandler(nullptr);
    return page;
}

std::vector<nlohmann::json> receivedByPage(BridgeWebView& webView)
{
    nlohmann::json received = pageValue(webView, "received");
    return received.is_array() ? received.get<std::vector<nlohmann::json>>() : std::vector<nlohmann::json>();
}

std::vector<nlohmann::json> waitForReceived(BridgeWebView& webView, std::size_t count)
{
    std::vector<nlohmann::json> received;
    EXPECT_TRUE(runUntilWebKit([&] {
        received = receivedByPage(webView);
        return received.size() >= count;
    })) << "the page received "
        << received.size() << " of " << count;
    return received;
}

HitRecorder::HitRecorder()
{
    // The handler holds the list itself and does not refer to the recorder.
    previous_ =
        PIGoogleReporter::shared().setHitSender([hits = hits_](const PIGoogleHit& hit) { hits->push_back(hit); });
}

HitRecorder::~HitRecorder()
{
    PIGoogleReporter::shared().setHitSender(std::move(previous_));
}

std::vector<std::map<std::string, std::string>> HitRecorder::events(const std::string& category) const
{
    std::vector<std::map<std::string, std::string>> found;
    for (const auto& hit : *hits_) {
        auto ec = hit.parameters.find("ec");
        if (hit.hitType == "event" && ec != hit.parameters.end() && ec->second == category) {
            found.push_back(hit.parameters);
        }
    }
    return found;
}

BrowserRecorder::BrowserRecorder()
{
    // The handler works on this object, so the recorder must stay where it is while installed. An
    // address is noted before the answer is given, so refused ones are listed too; an empty string
    // reports success.
    previous_ = DesktopTesting::setOpenURLHandler([this](const URL& url) {
        opened.push_back(url.absoluteString());
        return answer ? std::string() : std::string("the browser refused");
    });
}

BrowserRecorder::~BrowserRecorder()
{
    DesktopTesting::setOpenURLHandler(std::move(previous_));
}

std::pair<int, int> windowPosition(Gtk::Window& window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    ::Window child = 0;
    int x = 0;
    int y = 0;
    // The surface's origin, translated to the root window's coordinates, is the position on the
    // screen.
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}
