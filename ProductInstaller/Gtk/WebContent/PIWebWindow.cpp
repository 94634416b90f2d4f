/*
 * Provides a widget that holds one web view and creates it only when webView() is first called.
 * Until then the area measures at its fixed size but has no child to place. makeLinkPage() makes
 * an area at the scaled link frame and starts the load, which creates the web view at once.
 */
#include "ProductInstaller/Gtk/WebContent/PIWebWindow.h"

#include "ProductInstaller/Gtk/WebContent/ChildFrame.h"
#include "ProductInstaller/Gtk/Widgets/PITextScale.h"

#include <gtk/gtk.h>

namespace {

// The link sheet's page: the frame the sheet gives it (at the normal text scale; the page's text
// grows with the desktop's, and the frame with it).
constexpr int linkPageWidth = 608;
constexpr int linkPageHeight = 132;

void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "piwebwindow");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_GROUP);
    WebViewFocus::installOn(widgetClass);
}

} // namespace

PIWebWindow::PIWebWindow(int width, int height)
    : Glib::ObjectBase("PIWebWindow"), Glib::ExtraClassInit(classInit), width_(width), height_(height)
{
    add_css_class("pi-web-window");
    set_overflow(Gtk::Overflow::HIDDEN);
    destroyed_ = signal_destroy().connect([this] { releaseChildren(); });
}

PIWebWindow::~PIWebWindow()
{
    // No destroy signal may reach this object once its own members are going.
    destroyed_.disconnect();
    releaseChildren();
}

void PIWebWindow::releaseChildren()
{
    // Goes first, since its destructor still works on this area.
    focus_.reset();
    unparentChildren(*this);
}

PIWebWindow* PIWebWindow::makeLinkPage(const URL& link)
{
    auto* page =
        Gtk::make_managed<PIWebWindow>(PITextScale::scaled(linkPageWidth), PITextScale::scaled(linkPageHeight));
    page->webView().loadURL(link.absoluteString());
    return page;
}

PIWebKitView& PIWebWindow::webView()
{
    // The focus helper is made together with the web view, after it has its parent, so an area
    // without a page takes no focus.
    if (!webView_) {
        webView_ = PIWebKitView::create();
        gtk_widget_set_parent(webView_->widget(), gobj());
        focus_ = std::make_unique<WebViewFocus>(*this, webView_->widget());
        // The area may already have been laid out without a child; a new allocation gives the web
        // view its frame.
        queue_resize();
    }
    return *webView_;
}

void PIWebWindow::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                int& naturalBaseline) const
{
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minimumBaseline = naturalBaseline = -1;
}

void PIWebWindow::size_allocate_vfunc(int width, int height, int)
{
    if (!webView_) {
        return;
    }
    // The page fills whatever size is given, even when that differs from the measured one.
    placeChild(webView_->widget(), 0, 0, width, height);
}
