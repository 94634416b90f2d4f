#pragma once

#include "ProductInstaller/Controls/WebView/PIWebKitView.h"

#include <gtkmm/fixed.h>
#include <gtkmm/window.h>
#include <gtkmm/windowhandle.h>

#include <memory>

// A small borderless window with a white content area with rounded corners, holding a web
// view: the installer shows a linked page in it, as a sheet over the main window. The window
// moves when its background is dragged, and closing it only hides it.
class PIWebWindow : public Gtk::Window {
public:
    // The web view's frame in the content area, from its bottom left corner.
    static constexpr int webViewX = 16;
    static constexpr int webViewY = 47;
    static constexpr int webViewWidth = 608;
    static constexpr int webViewHeight = 132;
    static constexpr int cornerRadius = 6;

    PIWebWindow(int width, int height);
    ~PIWebWindow() override;

    // The window's web view, made and added to the content area on first use.
    PIWebKitView& webView();

    // Adds a control to the content area at a frame measured from the bottom left corner.
    void addSubview(Gtk::Widget& view, int x, int y, int width, int height);

    Gtk::Fixed& contentView() { return content_; }

private:
    const int height_;
    Gtk::WindowHandle background_;
    Gtk::Fixed content_;
    std::shared_ptr<PIWebKitView> webView_;
};
