#pragma once

#include "ProductInstaller/Gtk/Widgets/PIButton.h"
#include "Support/URL.h"

#include <glibmm/extraclassinit.h>
#include <gtkmm/fixed.h>

#include <functional>
#include <memory>

// The sheet that shows an agreement link inside the installer: a 640 × 178 white panel with
// the page at the top and an OK button (80 × 24, 16 from the right and bottom edges) that
// ends it; Escape presses OK. The sizes grow with the desktop's text scale.
class PILinkSheet : public Glib::ExtraClassInit, public Gtk::Fixed {
public:
    // `page` shows the linked page (608 × 132 at the normal text scale); `name` is what a screen
    // reader calls the sheet.
    PILinkSheet(Gtk::Widget& page, const std::string& name, std::function<void(PIButton& sender)> endSheet);

    PIButton& okButton() { return okButton_; }
    Gtk::Widget& page() { return page_; }

    static constexpr int width = 640;
    static constexpr int height = 178;

private:
    Gtk::Widget& page_;
    PIButton& okButton_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// What the sheet shows until a web view is given to the window: the page's address.
Gtk::Widget* makeLinkPagePlaceholder(const URL& link);
