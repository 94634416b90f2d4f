#include "ProductInstaller/Controls/WebView/PIWebWindow.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <gtk/gtk.h>

#include <string>

namespace {

void installStyle()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("window.pi-web-window { background: transparent; }\n"
                             ".pi-web-window-content { background: white; border-radius: " +
                             std::to_string(PIWebWindow::cornerRadius) + "px; }\n");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

PIWebWindow::PIWebWindow(int width, int height) : height_(height)
{
    installStyle();
    set_decorated(false);
    set_resizable(false);
    set_hide_on_close(true);
    set_default_size(width, height);
    add_css_class("pi-web-window");

    content_.set_size_request(width, height);
    content_.add_css_class("pi-web-window-content");
    content_.set_overflow(Gtk::Overflow::HIDDEN);
    background_.set_child(content_);
    set_child(background_);
}

PIWebWindow::~PIWebWindow() = default;

PIWebKitView& PIWebWindow::webView()
{
    if (!webView_) {
        webView_ = PIWebKitView::create();
        GtkWidget* widget = webView_->widget();
        gtk_widget_set_size_request(widget, webViewWidth, webViewHeight);
        gtk_fixed_put(GTK_FIXED(content_.gobj()), widget, webViewX, height_ - webViewY - webViewHeight);
    }
    return *webView_;
}

void PIWebWindow::addSubview(Gtk::Widget& view, int x, int y, int width, int height)
{
    view.set_size_request(width, height);
    content_.put(view, x, height_ - y - height);
}
