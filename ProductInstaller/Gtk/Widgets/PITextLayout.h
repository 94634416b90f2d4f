#pragma once

#include "ProductInstaller/Gtk/Widgets/PIAttributedString.h"

#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

// Texts drawn by the custom controls: the system font of the widget at the text's size.
namespace PITextLayout {

Glib::RefPtr<Pango::Layout> make(Gtk::Widget& widget, const PIAttributedString& text);
// Draws the layout centred in a box of the given size.
void appendCentred(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Glib::RefPtr<Pango::Layout>& layout,
                   const Gdk::RGBA& color, double width, double height);

} // namespace PITextLayout
