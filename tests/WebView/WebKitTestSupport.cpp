/*
 * Starts GTK for the tests, waits on its main loop, talks to web pages and drives the pointer
 * through the X server. Nearly everything here rests on runMainLoopUntil: a request or a fake
 * event is sent, then the loop runs until a condition holds or some time has passed. GTK has to be
 * started before windows are made, and a window has to be presented before the pointer and focus
 * helpers can find its X surface. The simulator, the hit sender and the address handler are shared
 * by the whole process, so recorders give back what they replaced.
 */
#include "tests/WebView/WebKitTestSupport.h"

#include "ProductInstaller/Platform/DesktopTesting.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gdk/x11/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <X11/extensions/XTest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>

// Starts GTK once per process. The variables are set first, since GDK reads its backend as it
// opens the display; a failed start leaves the flag unset, so the next call tries again.
void startGtk()
{
    static bool started = false;
    if (started) {
        return;
    }
    // WebKit starts its web and network processes inside a bubblewrap sandbox. A test machine
    // that runs as root in a chroot without user namespaces (as CI does) cannot build that
    // sandbox, and the web process dies as it starts; so the tests, and only they, run those
    // processes unsandboxed. The installer never sets this.
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    // Tests drive the pointer through the X server.
    ::setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check()) << "no display: run the tests under Xvfb";
    Gtk::init_gtkmm_internals();
    started = true;
}

// Runs the main loop until the condition holds or the time is over, and tells which. The condition
// is checked before the loop runs, so one that already holds returns at once, and it gets a last
// check after the deadline.
bool runMainLoopUntil(const std::function<bool()>& condition, double seconds)
{
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!condition()) {
        if (g_get_monotonic_time() > end) {
            return condition();
        }
        // A short wake-up keeps the deadline even when nothing else arrives.
        bool woke = false;
        const guint wakeUp = g_timeout_add(
            20,
            [](gpointer data) {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &woke);
        g_main_context_iteration(nullptr, TRUE);
        // A timeout that has run removes itself; one that has not must go now, because it points
        // to a local of this pass.
        if (!woke) {
            g_source_remove(wakeUp);
        }
    }
    return true;
}

void settleMainLoop(double seconds)
{
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    // The extra second puts the helper's own deadline behind the moment waited for.
    runMainLoopUntil([end] { return g_get_monotonic_time() > end; }, seconds + 1);
}

Evaluation evaluateInPage(BridgeWebView& webView, const std::string& script)
{
    // The callback shares the object, so a report that comes after the limit still has somewhere
    // to write.
    auto evaluation = std::make_shared<Evaluation>();
    webView.evaluateJavaScript(script, [evaluation](const auto& result, const auto& error) {
        evaluation->result = result;
        evaluation->error = error;
        evaluation->done = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return evaluation->done; })) << "no report of: " << script;
    return *evaluation;
}

nlohmann::json pageValue(BridgeWebView& webView, const std::string& script)
{
    Evaluation evaluation = evaluateInPage(webView, script);
    EXPECT_FALSE(evaluation.error) << script << ": " << evaluation.error->description;
    return evaluation.result.value_or(nlohmann::json());
}

ServicesSimulator& servicesSimulator()
{
    static TemporaryDirectory* folder = new TemporaryDirectory("services");
    // A failed start is reported once, in the test that asked first; later callers get the same
    // simulator.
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
    page.window->present();
    bool loaded = false;
    // Set before loading, so that the end of the load is not missed, and taken off below, as it
    // refers to a local.
    page.webView->setNavigationFinishedHandler([&loaded] { loaded = true; });
    page.webView->loadURL(promotionPageURL());
    EXPECT_TRUE(runMainLoopUntil([&] { return loaded; })) << "the promotional page did not load";
    page.webView->setNavigationFinishedHandler(nullptr);
    return page;
}

std::vector<nlohmann::json> receivedByPage(BridgeWebView& webView)
{
    nlohmann::json received = pageValue(webView, "received");
    // Anything but an array counts as nothing received.
    return received.is_array() ? received.get<std::vector<nlohmann::json>>() : std::vector<nlohmann::json>();
}

std::vector<nlohmann::json> waitForReceived(BridgeWebView& webView, std::size_t count)
{
    // Each check asks the page anew, and the last reading is what the message and the caller get.
    // It may hold more than count.
    std::vector<nlohmann::json> received;
    EXPECT_TRUE(runMainLoopUntil([&] {
        received = receivedByPage(webView);
        return received.size() >= count;
    })) << "the page received " << received.size() << " of " << count;
    return received;
}

HitRecorder::HitRecorder()
{
    previous_ = PIGoogleReporter::shared().setHitSender([hits = hits_](const PIGoogleHit& hit) { hits->push_back(hit); });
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
        // Hits of other types, and events without a category, are left out.
        if (hit.hitType == "event" && ec != hit.parameters.end() && ec->second == category) {
            found.push_back(hit.parameters);
        }
    }
    return found;
}

BrowserRecorder::BrowserRecorder()
{
    // The handler writes to this object, so the recorder has to live until the destructor has put
    // the previous one back. Refused addresses are noted as well.
    previous_ = DesktopTesting::setOpenURLHandler([this](const URL& url) {
        opened.push_back(url.absoluteString());
        return answer ? std::string() : std::string("the browser refused");
    });
}

BrowserRecorder::~BrowserRecorder()
{
    DesktopTesting::setOpenURLHandler(std::move(previous_));
}

namespace {

// Test windows of every suite open at the top left corner of the one X server the tests
// share, and some run at the same time. A window that is to be clicked moves to the bottom
// right part of the screen, where no other window reaches, and goes on top.
void moveApartAndRaise(GtkWidget* native)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(native));
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const ::Window window = gdk_x11_surface_get_xid(surface);
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    // On a screen of 1280 by 1024, a window of 640 by 360 goes to 630, 654. One that does not fit
    // is put at 0.
    const int x = std::max(0, root.width - gtk_widget_get_width(native) - 10);
    const int y = std::max(0, root.height - gtk_widget_get_height(native) - 10);
    XWindowAttributes placed{};
    XGetWindowAttributes(display, window, &placed);
    XRaiseWindow(display, window);
    // Already in place: raising is enough, and there is no move for GTK to take in.
    if (placed.x == x && placed.y == y) {
        XSync(display, False);
        return;
    }
    XMoveWindow(display, window, x, y);
    XSync(display, False);
    settleMainLoop(0.1);
}

} // namespace

// The point goes from the widget to its window, then to the X surface, whose origin may differ
// from the window's, and at last to the screen, where XTest moves the pointer. The window is moved
// first, as a screen position worked out before that would be stale.
void movePointerTo(Gtk::Widget& widget, double x, double y)
{
    GtkWidget* native = GTK_WIDGET(gtk_widget_get_native(widget.gobj()));
    ASSERT_NE(native, nullptr);
    moveApartAndRaise(native);
    graphene_point_t inWidget = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t inNative;
    ASSERT_TRUE(gtk_widget_compute_point(widget.gobj(), native, &inWidget, &inNative));
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(native), &surfaceX, &surfaceY);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(native));
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display),
                          static_cast<int>(inNative.x + surfaceX), static_cast<int>(inNative.y + surfaceY), &rootX,
                          &rootY, &child);
    // -1 means the screen the pointer is on.
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XFlush(display);
    settleMainLoop(0.05);
}

namespace {

Display* defaultXDisplay()
{
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// The button acts wherever the pointer is, so the pointer has to be placed first. The flush sends
// the event, and the short run of the main loop lets GTK handle it.
void fakeButton(bool pressed)
{
    XTestFakeButtonEvent(defaultXDisplay(), 1, pressed ? True : False, CurrentTime);
    XFlush(defaultXDisplay());
    settleMainLoop(0.05);
}

} // namespace

// Gives the window the X keyboard focus directly and waits until GTK has noticed. The window has
// to be on the screen already: X refuses the focus to one that is not viewable.
void focusWindow(Gtk::Window& window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    ASSERT_NE(surface, nullptr);
    Display* display = defaultXDisplay();
    XSetInputFocus(display, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(runMainLoopUntil([&] { return window.is_active(); }, 10)) << "the window did not become active";
}

std::pair<int, int> windowPosition(Gtk::Window& window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    Display* display = defaultXDisplay();
    ::Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

void pressButton()
{
    fakeButton(true);
}

void releaseButton()
{
    fakeButton(false);
}

void movePointerAway()
{
    // The bottom left corner: test windows open at the top left, or move to the bottom right.
    Display* display = defaultXDisplay();
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XTestFakeMotionEvent(display, -1, 2, root.height - 2, CurrentTime);
    XFlush(display);
    settleMainLoop(0.1);
}

// Placing the pointer may also move the window to the bottom right and raises it, so its position
// can differ after a click.
void clickAt(Gtk::Widget& widget, double x, double y)
{
    movePointerTo(widget, x, y);
    pressButton();
    releaseButton();
    settleMainLoop(0.1);
}

void writePicture(const std::filesystem::path& path, int width, int height, unsigned rgb)
{
    std::filesystem::create_directories(path.parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cairo = cairo_create(surface);
    // Each colour byte becomes a share of one: 0x336699 gives 0.2, 0.4 and 0.6.
    cairo_set_source_rgb(cairo, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surface);
}
