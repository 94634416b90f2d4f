/*
 * Starts a private Xvfb before the tests run, points GTK at it, and gives the tests ways to show
 * widgets, feed them X input and read back what they show. The environment object has to succeed
 * first: GtkTest::SetUp skips when it did not, and the other helpers use its display through GDK's
 * own X connection. Input goes to the server as XTest events and comes back through the main loop,
 * so each Input call ends by letting the events arrive. Colours travel as 0xRRGGBB numbers,
 * whether computed or read from the screen.
 */
#include "tests/Gtk/GtkTestSupport.h"

#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"
#include "ProductInstaller/Gtk/Widgets/PIResources.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A private X server for this test process.
class PrivateDisplay : public ::testing::Environment {
public:
    // gtk_init_check comes after start because GTK reads the environment variables set there when
    // it opens its display. It returns false instead of ending the process, so a missing display
    // leads to skipped tests. gtkmm's internals, the pictures and the style sheet need an
    // initialised GTK, hence the second check.
    void SetUp() override
    {
        if (start())
            ready_ = gtk_init_check();
        if (ready_) {
            Gtk::init_gtkmm_internals();
            // The test process lies in no bundle: its windows show the installer's own pictures.
            PIResources::setPicturesFolder(PI_SOURCE_DIR "/ProductInstaller/Resources/Pictures");
            PIResources::applyStyleSheet();
        }
    }

    // The server stays up to the very end of the process (it goes with it, see start): what
    // the libraries free at exit (WebKit's default web context) may still ask the display.

    static bool ready() { return ready_; }

private:
    // Forks, runs Xvfb in the child and reads the display number it chose from a pipe. A failed
    // fork or a missing Xvfb ends the same way: the write end closes, read returns 0, the number
    // stays empty and the result is false.
    bool start()
    {
        int pipe[2];
        // Close-on-exec keeps both pipe ends out of the server; the copy that dup2 makes at
        // descriptor 3 does not carry the flag, so that one survives execlp.
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return false;
        server_ = ::fork();
        if (server_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // the server ends with the test process
            ::dup2(pipe[1], 3);                 // -displayfd writes the display number here
            // The server's messages go to /dev/null, so they do not mix with the test output.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        // The number may come in pieces, so reading goes on until a newline. Each wait lasts at
        // most 10 seconds; a timeout leaves the loop too. The server's "99\n" is trimmed to "99"
        // and becomes the DISPLAY ":99".
        std::string number;
        pollfd wait{pipe[0], POLLIN, 0};
        char buffer[16];
        while (::poll(&wait, 1, 10000) > 0) {
            ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
            if (number.find('\n') != std::string::npos)
                break;
        }
        ::close(pipe[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        // From here on the environment is changed. DISPLAY and GDK_BACKEND are overwritten, since
        // the tests must not reach the user's own display; the settings passed with a last
        // argument of 0 keep a value the caller has already set.
        if (server_ < 0 || number.empty())
            return false;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);
        // Drawing without GL: the same on every machine, and free of the drivers' own leaks.
        ::setenv("GDK_DEBUG", "gl-disable", 0);
        ::setenv("GSK_RENDERER", "cairo", 0);
        ::setenv("GTK_A11Y", "test", 0);
        ::setenv("GSETTINGS_BACKEND", "memory", 0); // no settings daemon to write to
        return true;
    }

    pid_t server_ = -1;
    // Static, so that the fixture can ask without holding the environment object; it stays false
    // until SetUp has got a display.
    static inline bool ready_ = false;
};

// Registered during static initialisation, before googletest runs the global environments and then
// the tests. Googletest takes ownership of the object.
[[maybe_unused]] auto* const privateDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay());

// GDK's own connection, so requests made here stay in order with those GTK makes. It needs a
// default display, so it may be called only once the environment is ready.
Display* xDisplay()
{
    return gdk_x11_display_get_xdisplay(Gdk::Display::get_default()->gobj());
}

// XSync waits until the server has handled the requests sent so far; the 30 milliseconds after it
// let GTK take the resulting events and act on them. Without that wait a test would look at the
// widgets before the input reached them.
void flushInput()
{
    XFlush(xDisplay());
    XSync(xDisplay(), False);
    runFor(std::chrono::milliseconds(30));
}

} // namespace

void writePicture(const std::filesystem::path& path, int width, int height, unsigned rgb)
{
    std::filesystem::create_directories(path.parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cairo = cairo_create(surface);
    // Each channel is cut out and scaled to 0..1: 0xFF8000 gives 1.0, 128 / 255 = 0.502 and 0.
    cairo_set_source_rgb(cairo, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surface);
}

// GTEST_SKIP returns at once, so the clock is replaced only when there is a display. The function
// handed over reads clock_ through this, which ties it to the fixture's lifetime; TearDown takes
// it back.
void GtkTest::SetUp()
{
    if (!PrivateDisplay::ready())
        GTEST_SKIP() << "no display: Xvfb could not be started";
    PIAnimation::setClockForTesting([this] { return clock_; });
}

// The windows go first, while the test's clock still applies, then the loop runs briefly to handle
// what their end has queued. The empty function comes last, so that the animations no longer read
// clock_ of a fixture about to be destroyed.
void GtkTest::TearDown()
{
    windows_.clear();
    runFor(std::chrono::milliseconds(10));
    PIAnimation::setClockForTesting({});
}

Gtk::Window& GtkTest::showInWindow(Gtk::Widget& widget, int width, int height)
{
    windows_.push_back(windowWith(widget, width, height));
    return *windows_.back();
}

// The time moves before the frames run, so that they draw the animations at the new time: from
// 1000.0, a step of 0.25 shows them at 1000.25. Windows that are not mapped draw no frames and are
// passed over.
void GtkTest::advanceClock(double seconds)
{
    clock_ += seconds;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (window->get_mapped())
            runFrames(*window, 2);
    }
}

// save comes first because it also tells the type of the setting. A truth value is reduced to 0 or
// 1, so 2 switches it on; other settings get the number as it is. A text setting needs the other
// constructor, since g_object_set reads its argument by the property's type.
ScopedSetting::ScopedSetting(const char* name, int value) : name_(name)
{
    save();
    if (G_VALUE_HOLDS_BOOLEAN(&before_))
        g_object_set(gtk_settings_get_default(), name, value != 0, nullptr);
    else
        g_object_set(gtk_settings_get_default(), name, value, nullptr);
}

ScopedSetting::ScopedSetting(const char* name, const std::string& value) : name_(name)
{
    save();
    g_object_set(gtk_settings_get_default(), name, value.c_str(), nullptr);
}

// Initialises before_ with the property's own type, so that one GValue can hold a number, a truth
// value or a text. The name must be that of a GtkSettings property.
void ScopedSetting::save()
{
    GObject* settings = G_OBJECT(gtk_settings_get_default());
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(settings), name_.c_str());
    g_value_init(&before_, G_PARAM_SPEC_VALUE_TYPE(spec));
    g_object_get_property(settings, name_.c_str(), &before_);
}

// Writes the old value back before freeing it. Two objects for the same setting must end in
// reverse order of their making, as nested scopes do, or the value of the inner one would remain.
ScopedSetting::~ScopedSetting()
{
    g_object_set_property(G_OBJECT(gtk_settings_get_default()), name_.c_str(), &before_);
    g_value_unset(&before_);
}

std::unique_ptr<Gtk::Window> windowWith(Gtk::Widget& widget, int width, int height)
{
    auto window = std::make_unique<Gtk::Window>();
    window->set_decorated(false);
    window->add_css_class("pi-test-window");
    // With both sizes at -1 the widget keeps its natural size; 200 and -1 ask for a width of at
    // least 200 and leave the height alone. Aligning to the start keeps the window from stretching
    // the widget beyond its own size.
    if (width > 0 || height > 0)
        widget.set_size_request(width, height);
    widget.set_halign(Gtk::Align::START);
    widget.set_valign(Gtk::Align::START);
    window->set_child(widget);
    present(*window);
    return window;
}

namespace {

// Returns its argument so that it can be called inside Rendering's initialiser: the base class
// takes the widget in its constructor, and a frame run in the body of Rendering's constructor
// would come too late for it.
Gtk::Widget& upToDate(Gtk::Widget& widget)
{
    if (widget.get_mapped())
        runFrames(widget, 1); // lays out and draws what has changed
    return widget;
}

} // namespace

Rendering::Rendering(Gtk::Widget& widget) : WidgetRendering(upToDate(widget))
{
}

std::uint32_t overWhite(const Gdk::RGBA& color)
{
    auto channel = [&](double value) {
        double mixed = value * color.get_alpha() + 1.0 * (1.0 - color.get_alpha());
        return static_cast<std::uint32_t>(mixed * 255.0 + 0.5);
    };
    return channel(color.get_red()) << 16 | channel(color.get_green()) << 8 | channel(color.get_blue());
}

bool nearColor(std::uint32_t actual, std::uint32_t expected, int tolerance)
{
    for (int shift : {16, 8, 0}) {
        // Signed numbers, so that a darker actual channel gives a negative difference and not a
        // huge one. With a tolerance of 2, 0x12 against 0x10 passes and 0x13 fails.
        int a = static_cast<int>((actual >> shift) & 0xFF);
        int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

std::string hexColor(std::uint32_t color)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", color);
    return text;
}

// Undoes the sRGB curve of each channel, weighs the three into a luminance from 0 to 1 and divides
// the lighter by the darker, so the order of the arguments does not matter. White on black gives
// 1.05 / 0.05 = 21, equal colours give 1.
double contrastRatio(std::uint32_t first, std::uint32_t second)
{
    auto luminance = [](std::uint32_t color) {
        auto linear = [](std::uint32_t channel) {
            const double c = channel / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear((color >> 16) & 0xFF) + 0.7152 * linear((color >> 8) & 0xFF) +
               0.0722 * linear(color & 0xFF);
    };
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

namespace Input {

// Adds up three positions: the point within the window, the window's offset within its surface
// (the frame GTK draws) and the surface's place on the screen. With 40, 5 and 100 the pointer goes
// to 145. A negative x or y picks the middle on that axis alone. The widget must be in a window
// that has a surface.
void moveTo(Gtk::Widget& widget, double x, double y)
{
    auto* root = widget.get_root();
    ASSERT_NE(root, nullptr) << "the widget is in no window";
    auto* window = dynamic_cast<Gtk::Window*>(root);
    ASSERT_NE(window, nullptr);
    graphene_point_t local = GRAPHENE_POINT_INIT(static_cast<float>(x < 0 ? widget.get_width() / 2.0 : x),
                                                 static_cast<float>(y < 0 ? widget.get_height() / 2.0 : y));
    graphene_point_t inWindow;
    ASSERT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window->gobj()), &local, &inWindow));
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &surfaceX, &surfaceY);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
    int rootX = 0;
    int rootY = 0;
    ::Window child;
    XTranslateCoordinates(xDisplay(), gdk_x11_surface_get_xid(surface), DefaultRootWindow(xDisplay()), 0, 0, &rootX,
                          &rootY, &child);
    // The -1 means the screen the pointer is on. The last argument of the XTest calls is a delay
    // in milliseconds, and CurrentTime is 0, so the event happens at once.
    XTestFakeMotionEvent(xDisplay(), -1, rootX + static_cast<int>(inWindow.x + surfaceX),
                         rootY + static_cast<int>(inWindow.y + surfaceY), CurrentTime);
    flushInput();
}

void moveAway()
{
    // The last pixel of the 1280x800 screen that start asks for; the two must change together.
    XTestFakeMotionEvent(xDisplay(), -1, 1279, 799, CurrentTime);
    flushInput();
}

// Presses the first button wherever the pointer is, so a move comes before it. The button stays
// down until releaseButton, which lets a test look at the pressed state or drag.
void pressButton()
{
    XTestFakeButtonEvent(xDisplay(), 1, True, CurrentTime);
    flushInput();
}

void releaseButton()
{
    XTestFakeButtonEvent(xDisplay(), 1, False, CurrentTime);
    flushInput();
}

void click(Gtk::Widget& widget)
{
    moveTo(widget);
    pressButton();
    releaseButton();
}

// The modifiers go down before the key and up after it, so the server counts them as held during
// the press. A keysym is turned into the key that carries it, without its shift level: a capital
// letter needs shift set as well.
void key(unsigned long keysym, bool shift, bool control)
{
    std::vector<KeyCode> modifiers;
    if (shift)
        modifiers.push_back(XKeysymToKeycode(xDisplay(), XK_Shift_L));
    if (control)
        modifiers.push_back(XKeysymToKeycode(xDisplay(), XK_Control_L));
    KeyCode code = XKeysymToKeycode(xDisplay(), keysym);
    for (KeyCode modifier : modifiers)
        XTestFakeKeyEvent(xDisplay(), modifier, True, CurrentTime);
    XTestFakeKeyEvent(xDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(xDisplay(), code, False, CurrentTime);
    for (KeyCode modifier : modifiers)
        XTestFakeKeyEvent(xDisplay(), modifier, False, CurrentTime);
    flushInput();
}

// No window manager runs on this display to hand out the focus, so it is set directly in X. The
// window must already be on screen, as X refuses the focus to one that is not viewable. GTK learns
// of it by an event, hence the wait of up to 2 seconds.
void focus(Gtk::Window& window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    XSetInputFocus(xDisplay(), gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    flushInput();
    runUntil([&] { return window.is_active(); }, std::chrono::seconds(2));
}

void moveToScreen(int x, int y)
{
    XTestFakeMotionEvent(xDisplay(), -1, x, y, CurrentTime);
    flushInput();
}

void clickOnScreen(int x, int y)
{
    moveToScreen(x, y);
    pressButton();
    releaseButton();
}

void focusScreenWindow(unsigned long window)
{
    XSetInputFocus(xDisplay(), static_cast<::Window>(window), RevertToParent, CurrentTime);
    flushInput();
}

} // namespace Input

namespace OnScreen {

namespace {

// Reads the UTF-8 title, at most 1024 units of 4 bytes. A window without that property gives an
// empty title. Xlib allocates the data, so XFree releases it after the copy.
std::string windowTitle(::Window window)
{
    Atom utf8 = XInternAtom(xDisplay(), "UTF8_STRING", False);
    Atom name = XInternAtom(xDisplay(), "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(xDisplay(), window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr)
        XFree(data);
    return title;
}

} // namespace

// Looks through the direct children of the root window, which is where top-level windows lie when
// no window manager reparents them. The first match in the server's stacking order, from the
// bottom up, is taken.
std::optional<Window> findWindow(const std::string& title, int contentWidth, int contentHeight)
{
    ::Window root = DefaultRootWindow(xDisplay());
    ::Window parent;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    XSync(xDisplay(), False);
    if (XQueryTree(xDisplay(), root, &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(xDisplay(), children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (windowTitle(children[i]) != title)
            continue;
        if (attributes.width < contentWidth || attributes.height < contentHeight)
            continue;
        Window window;
        window.id = children[i];
        // Half of the surplus lies on each side: a window 420 wide at x = 30 with content 400 wide
        // has its content at 30 + 10 = 40.
        window.x = attributes.x + (attributes.width - contentWidth) / 2;
        window.y = attributes.y + (attributes.height - contentHeight) / 2;
        window.width = contentWidth;
        window.height = contentHeight;
        found = window;
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// Asks the server for an image of one pixel, so it sees what is really on the screen, whichever
// program drew it. The mask keeps the 24 colour bits; magenta stands for a failed read.
std::uint32_t pixel(int x, int y)
{
    XImage* image = XGetImage(xDisplay(), DefaultRootWindow(xDisplay()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFF00FF;
    std::uint32_t value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

} // namespace OnScreen

// Goes level by level: the root, its children, then their children. The loop uses an index because
// push_back may move the vector's storage while it is being walked.
std::vector<Gtk::Widget*> descendants(Gtk::Widget& root)
{
    std::vector<Gtk::Widget*> widgets{&root};
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        for (Gtk::Widget* child = widgets[i]->get_first_child(); child != nullptr; child = child->get_next_sibling())
            widgets.push_back(child);
    }
    return widgets;
}

bool hasAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role)
{
    return gtk_test_accessible_has_role(GTK_ACCESSIBLE(widget.gobj()), role);
}

// The check returns null on a match and otherwise a newly allocated text with the actual value,
// which has to be freed. The expected value is a variadic argument that must have the property's
// own type, so texts come here and numbers go to hasAccessibleValue.
bool hasAccessibleProperty(Gtk::Widget& widget, GtkAccessibleProperty property, const std::string& value)
{
    char* mismatch = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), property, value.c_str());
    bool matches = mismatch == nullptr;
    g_free(mismatch);
    return matches;
}

bool hasAccessibleValue(Gtk::Widget& widget, GtkAccessibleProperty property, double value)
{
    char* mismatch = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), property, value);
    bool matches = mismatch == nullptr;
    g_free(mismatch);
    return matches;
}

// Because descendants goes level by level, the match nearest to the root wins. is_drawable leaves
// out widgets that are hidden or not mapped, such as those on a page not shown.
Gtk::Widget* findAccessible(Gtk::Widget& root, GtkAccessibleRole role, const std::string& name)
{
    for (Gtk::Widget* widget : descendants(root)) {
        if (widget->is_drawable() && hasAccessibleRole(*widget, role) &&
            hasAccessibleProperty(*widget, GTK_ACCESSIBLE_PROPERTY_LABEL, name))
            return widget;
    }
    return nullptr;
}
