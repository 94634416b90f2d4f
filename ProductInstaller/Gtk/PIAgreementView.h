#pragma once

#include "ProductInstaller/Gtk/PIAgreementText.h"
#include "ProductInstaller/Gtk/Widgets/PITextLink.h"

#include <glibmm/extraclassinit.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The agreement text under the Install button. A label draws the words, centred and wrapped
// to the view's width, the links in the link colour; over each link's words lies a PITextLink,
// which is the link for the pointer, the keyboard and assistive technologies, and draws its
// underline. The label itself takes neither the pointer nor the keyboard.
class PIAgreementView : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    // `open` receives a link's address when the link is opened.
    PIAgreementView(const PIAgreementText& text, std::function<void(const std::string& address)> open);
    ~PIAgreementView() override;

    Gtk::Label& label() { return label_; }
    // The links, in the order of the text.
    std::vector<PITextLink*> links() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void placeLinks();
    void releaseChildren();

    Gtk::Label label_;
    std::vector<PIAgreementText::Link> ranges_;
    std::vector<std::unique_ptr<PITextLink>> links_;
    sigc::connection destroyed_;
};
