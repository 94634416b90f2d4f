#pragma once

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/widget.h>
#include <sigc++/trackable.h>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWidgetClass GtkWidgetClass;

// The keyboard's way through an area that shows a web page. Tab (or Shift+Tab) from the
// window's controls enters the page, further presses go through the page's links and buttons,
// and past the page's last one (before its first) the focus moves on to the window's next
// (previous) control, as it would from any other control.
//
// WebKit gives the focus up in two steps: it asks the window to move the focus on, and then
// hands the window back the Tab the page did not use, which would move it a second time (and
// left alone, the first step sends the focus into a hidden part of the web view, where it stays
// for good). So the area takes the focus itself when the page gives it up, and the Tab that
// comes back moves it on from there.
class WebViewFocus : public sigc::trackable {
public:
    // `area` holds `webView` and lives as long as this object.
    WebViewFocus(Gtk::Widget& area, GtkWidget* webView);
    ~WebViewFocus();
    WebViewFocus(const WebViewFocus&) = delete;
    WebViewFocus& operator=(const WebViewFocus&) = delete;

    // Makes the areas of a widget class move the focus as above; an area of the class makes a
    // WebViewFocus in its constructor.
    static void installOn(GtkWidgetClass* areaClass);

    // The area's answer to the window moving the focus through it: whether it took the focus.
    bool focus();

private:
    void letGo();

    Gtk::Widget& area_;
    GtkWidget* webView_;
    Glib::RefPtr<Gtk::EventControllerFocus> leaving_;
};
