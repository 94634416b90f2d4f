#pragma once

#include "ProductInstaller/Gtk/WebContent/PIWebKitView.h"
#include "ProductInstaller/Gtk/WebContent/WebViewFocus.h"
#include "Support/URL.h"

#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

#include <memory>

// The web page of the link sheet: a white area whose web view, made on first use, shows a
// linked page. GTK has no sheets: the main window shows its sheets as panels over its content,
// and the link sheet's panel (the white, rounded 640 × 178 area with the OK button) places this
// page at its frame, 16 points from the left and 47 from the bottom, 608 × 132. The keyboard
// goes through the page's controls and out again (see WebViewFocus).
class PIWebWindow : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    PIWebWindow(int width, int height);
    ~PIWebWindow() override;

    // A page (owned by the container it is put in) that starts loading the link.
    static PIWebWindow* makeLinkPage(const URL& link);

    // The web view, made and added on first use.
    PIWebKitView& webView();

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void releaseChildren();

    const int width_;
    const int height_;
    std::shared_ptr<PIWebKitView> webView_;
    std::unique_ptr<WebViewFocus> focus_;
    sigc::connection destroyed_;
};
