#pragma once

#include <gtk/gtk.h>

#include <string>

namespace Gtk {
class Widget;
}

// What assistive technologies (screen readers) are told about a widget, through GTK's
// accessibility interface.
namespace PIAccessibility {

void setLabel(Gtk::Widget& widget, const std::string& label);
void setDescription(Gtk::Widget& widget, const std::string& description);
// The widget is named by another one (a progress bar by its stage label).
void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label);
void setRange(Gtk::Widget& widget, double minimum, double maximum, double value, const std::string& valueText);
void setBusy(Gtk::Widget& widget, bool busy);
void setModal(Gtk::Widget& widget, bool modal);
// A widget that shows nothing to read or press (a decoration) is left out of the tree, with
// everything inside it.
void setHidden(Gtk::Widget& widget, bool hidden);
// The role of a widget whose class gives it none of its own (a plain container becomes a
// group rather than an anonymous object named after its class); only before anything was
// told about the widget.
void setRole(Gtk::Widget& widget, GtkAccessibleRole role);

} // namespace PIAccessibility
