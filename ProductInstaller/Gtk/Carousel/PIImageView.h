#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/picture.h>

// A picture that fills its frame (both axes scaled independently) and through which the
// window is moved: dragging on it drags the window.
class PIImageView : public Gtk::Picture {
public:
    explicit PIImageView(const Glib::RefPtr<Gdk::Pixbuf>& picture);
    ~PIImageView() override;

    // A press on the picture may move the window.
    bool mouseDownCanMoveWindow() const { return true; }

private:
    void dragged(double offsetX, double offsetY);

    Glib::RefPtr<Gtk::GestureDrag> drag_;
    bool moving_ = false;
};
