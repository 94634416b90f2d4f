#pragma once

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

} // namespace PIAccessibility
