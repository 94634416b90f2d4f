#pragma once

#include <gdkmm/rectangle.h>
#include <gdkmm/rgba.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

// A link in a text that a label draws. It lies over the link's words and is the link for the
// pointer (the hand cursor; a click opens it), the keyboard (a stop of the Tab chain; Return
// opens it) and assistive technologies (a link object named by its words and described by its
// address, opened by its "click" action). It draws what the label does not: the underline, in
// whole pixels so that it shows in every script, and the focus ring.
class PITextLink : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    // Where the link's words lie on one line, in the link's own coordinates, and the row of its
    // underline.
    struct Segment {
        Gdk::Rectangle bounds;
        int underlineY = 0;
    };

    PITextLink(std::string text, std::string address, const Gdk::RGBA& color);
    ~PITextLink() override;

    const std::string& text() const { return text_; }
    const std::string& address() const { return address_; }
    // What opening the link does.
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    // Given by the text's view with each new layout.
    void setSegments(std::vector<Segment> segments, int underlineThickness);
    const std::vector<Segment>& segments() const { return segments_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    bool contains_vfunc(double x, double y) const override;

private:
    void open();

    std::string text_;
    std::string address_;
    Gdk::RGBA color_;
    std::vector<Segment> segments_;
    int underlineThickness_ = 1;
    std::function<void()> action_;
    Glib::RefPtr<Gtk::GestureClick> click_;
};
