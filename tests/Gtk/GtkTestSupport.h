#pragma once

#include "tests/Gtk/MainLoop.h"
#include "tests/Gtk/WidgetRendering.h"

#include <gdkmm/rgba.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Support for the tests of the GTK front end. Every test process gets a display of its own
// (a private Xvfb), so that tests running side by side never move each other's pointer or
// take each other's keyboard focus; GTK runs without GL, drawing with cairo.

// Writes a PNG picture of one colour (0xRRGGBB).
void writePicture(const std::filesystem::path& path, int width, int height, unsigned rgb);

// Fixture of every GTK test: skips the test when no display could be had; the animation
// clock stands still until the test moves it.
class GtkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Moves the shared animation clock on and lets the frames that follow run.
    void advanceClock(double seconds);
    double clock() const { return clock_; }

    // A window for a (managed) widget under test, shown, laid out and drawn; the test owns
    // it until its end.
    Gtk::Window& showInWindow(Gtk::Widget& widget, int width = -1, int height = -1);

private:
    double clock_ = 1000.0;
    std::vector<std::unique_ptr<Gtk::Window>> windows_;
};

// A setting of GTK's, as the desktop gives it, changed while this lives (the text resolution,
// the dark style, the theme): a number, a truth value or a text, by the setting's type.
class ScopedSetting {
public:
    ScopedSetting(const char* name, int value);
    ScopedSetting(const char* name, const std::string& value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    void save();

    std::string name_;
    GValue before_ = G_VALUE_INIT;
};

// A window holding the (managed) widget: shown, laid out and drawn before it returns. The
// widget goes with the window.
std::unique_ptr<Gtk::Window> windowWith(Gtk::Widget& widget, int width = -1, int height = -1);

// A rendering of a widget as GTK draws it, over white, read back pixel by pixel (after
// the frames that lay out and draw what has changed).
class Rendering : public WidgetRendering {
public:
    explicit Rendering(Gtk::Widget& widget);
};

// The colour a translucent colour shows over white, as 0xRRGGBB.
std::uint32_t overWhite(const Gdk::RGBA& color);
// Whether two 0xRRGGBB colours differ by at most the tolerance in every channel.
bool nearColor(std::uint32_t actual, std::uint32_t expected, int tolerance = 2);
std::string hexColor(std::uint32_t color);
// The contrast ratio of two 0xRRGGBB colours as WCAG 2 defines it, from 1 to 21.
double contrastRatio(std::uint32_t first, std::uint32_t second);

// The pointer and the keyboard of the test's display, as a user moves and presses them.
namespace Input {

// Moves the pointer to a point of the widget (its centre by default).
void moveTo(Gtk::Widget& widget, double x = -1, double y = -1);
void moveAway();
void pressButton();
void releaseButton();
void click(Gtk::Widget& widget);
// Presses and releases a key (an X keysym such as XK_Tab), with Shift or Control when asked.
void key(unsigned long keysym, bool shift = false, bool control = false);
// Gives the window the keyboard focus.
void focus(Gtk::Window& window);
// The same for a point of the screen (another program's window).
void moveToScreen(int x, int y);
void clickOnScreen(int x, int y);
void focusScreenWindow(unsigned long window);

} // namespace Input

// Another program's windows on the test's display, as the X server has them.
namespace OnScreen {

struct Window {
    unsigned long id = 0;
    // Where its content (inside the frame GTK draws around it) lies on the screen.
    int x = 0, y = 0, width = 0, height = 0;
};
// The mapped top-level window with this title whose content has the given size, if there
// is one. Without a window manager GTK draws an even frame around the content and says
// nothing of it: the frame is what the window has beyond the content's size.
std::optional<Window> findWindow(const std::string& title, int contentWidth, int contentHeight);
// 0xRRGGBB of a pixel of the screen.
std::uint32_t pixel(int x, int y);

} // namespace OnScreen

// The widgets under root, in tree order (root included).
std::vector<Gtk::Widget*> descendants(Gtk::Widget& root);
// The first visible widget under root with the accessible role and name; null when none.
Gtk::Widget* findAccessible(Gtk::Widget& root, GtkAccessibleRole role, const std::string& name);
bool hasAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role);
bool hasAccessibleProperty(Gtk::Widget& widget, GtkAccessibleProperty property, const std::string& value);
bool hasAccessibleValue(Gtk::Widget& widget, GtkAccessibleProperty property, double value);
