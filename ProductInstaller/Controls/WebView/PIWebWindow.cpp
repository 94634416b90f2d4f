/*
 * A widget of fixed size around one web view, which is made only when webView() is first called.
 * Measuring answers with the constructor's size and allocation gives the view the whole area. The
 * view is parented by hand, so it must be unparented by hand too.
 */
#include "ProductInstaller/Controls/WebView/PIWebWindow.h"

#include "ProductInstaller/Controls/WebView/ChildFrame.h"

#include <gtk/gtk.h>

// The link sheet's page: the frame the sheet gives it.
namespace {
constexpr int linkPageWidth = 608;
constexpr int linkPageHeight = 132;
} // namespace

PIWebWindow::PIWebWindow(int width, int height) : width_(width), height_(height)
{
    add_css_class("pi-web-window");
    set_overflow(Gtk::Overflow::HIDDEN);
    // GTK may dispose of the widget before the C++ object goes, so the children are also released
    // here; the destructor disconnects first because the handler captures this.
    destroyed_ = signal_destroy().connect([this] { unparentChildren(*this); });
}

PIWebWindow::~PIWebWindow()
{
    destroyed_.disconnect();
    unparentChildren(*this);
}

PIWebWindow* PIWebWindow::makeLinkPage(const URL& link)
{
    auto* page = Gtk::make_managed<PIWebWindow>(linkPageWidth, linkPageHeight);
    page->webView().loadURL(link.absoluteString());
    return page;
}

PIWebKitView& PIWebWindow::webView()
{
    if (!webView_) {
        webView_ = PIWebKitView::create();
        gtk_widget_set_parent(webView_->widget(), gobj());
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
    placeChild(webView_->widget(), 0, 0, width, height);
}
