#include "ProductInstaller/Gtk/WebContent/WebViewFocus.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/root.h>

namespace {

constexpr const char* focusKey = "pi-web-view-focus";

// Either way in, the focus goes to the page, which takes the next Tab or Shift+Tab from there.
gboolean areaFocus(GtkWidget* widget, GtkDirectionType)
{
    auto* focus = static_cast<WebViewFocus*>(g_object_get_data(G_OBJECT(widget), focusKey));
    return focus != nullptr && focus->focus() ? TRUE : FALSE;
}

} // namespace

WebViewFocus::WebViewFocus(Gtk::Widget& area, GtkWidget* webView)
    : area_(area), webView_(webView), leaving_(Gtk::EventControllerFocus::create())
{
    g_object_set_data(G_OBJECT(area_.gobj()), focusKey, this);
    // Once the focus has moved on, the area is no stop of its own.
    leaving_->signal_leave().connect(
        [this] { Glib::signal_idle().connect_once(sigc::mem_fun(*this, &WebViewFocus::letGo)); });
    area_.add_controller(leaving_);
}

WebViewFocus::~WebViewFocus()
{
    if (area_.gobj() == nullptr)
        return;
    g_object_set_data(G_OBJECT(area_.gobj()), focusKey, nullptr);
    area_.remove_controller(leaving_);
}

void WebViewFocus::installOn(GtkWidgetClass* areaClass)
{
    areaClass->focus = areaFocus;
}

bool WebViewFocus::focus()
{
    Gtk::Root* root = area_.get_root();
    Gtk::Widget* focused = root != nullptr ? root->get_focus() : nullptr;
    if (focused == &area_)
        return false; // the Tab that the page gave back: on to the next control
    if (focused != nullptr && focused->is_ancestor(area_)) {
        // The page gives the focus up: the area holds it until the Tab comes back.
        area_.set_focusable(true);
        return area_.grab_focus();
    }
    return gtk_widget_grab_focus(webView_) != FALSE;
}

void WebViewFocus::letGo()
{
    if (area_.gobj() != nullptr && !area_.has_focus())
        area_.set_focusable(false);
}
