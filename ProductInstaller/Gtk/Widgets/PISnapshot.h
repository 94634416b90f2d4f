#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/snapshot.h>

// Drawing helpers over GTK's snapshot: the shapes the custom controls are made of.
namespace PISnapshot {

// A filled rectangle with rounded corners (the radius is cut to fit the rectangle).
void appendRoundedRect(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double width, double height,
                       double radius, const Gdk::RGBA& color);
// A border of the given width inside the rounded rectangle's edge.
void appendRoundedBorder(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double width, double height,
                         double radius, double borderWidth, const Gdk::RGBA& color);
// A filled circle inscribed in the square at (x, y) with the given side.
void appendCircle(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double side, const Gdk::RGBA& color);

// The ring that shows which control has the keyboard focus: 2 wide, `gap` away from the rounded
// rectangle (a control's fill of the same blue needs a gap; words need the ring close), in the
// primary blue.
void appendFocusRing(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double width, double height,
                     double radius, double gap = 2);

} // namespace PISnapshot
