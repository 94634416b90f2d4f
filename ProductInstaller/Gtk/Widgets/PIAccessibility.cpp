/*
 * Passes plain C++ values to a widget's GTK accessible object, one GTK call per setter. The
 * setters work on the widget's underlying C object; all but the role setter reach it through one
 * helper and hand GTK a variadic list that -1 ends. Nothing is kept here between calls.
 */
#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

namespace PIAccessibility {

namespace {

GtkAccessible* accessible(Gtk::Widget& widget)
{
    return GTK_ACCESSIBLE(widget.gobj());
}

} // namespace

void setLabel(Gtk::Widget& widget, const std::string& label)
{
    gtk_accessible_update_property(accessible(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

void setDescription(Gtk::Widget& widget, const std::string& description)
{
    gtk_accessible_update_property(accessible(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
}

void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label)
{
    // The relation takes a list of its own, so nullptr ends the labels before -1 ends the whole
    // call.
    gtk_accessible_update_relation(accessible(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(), nullptr, -1);
}

void setRange(Gtk::Widget& widget, double minimum, double maximum, double value, const std::string& valueText)
{
    // Variadic arguments are not converted to the expected type: the three numbers must be doubles
    // and the text a C string, or GTK misreads the list.
    gtk_accessible_update_property(accessible(widget), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, minimum,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, maximum, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, value,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, valueText.c_str(), -1);
}

void setBusy(Gtk::Widget& widget, bool busy)
{
    gtk_accessible_update_state(accessible(widget), GTK_ACCESSIBLE_STATE_BUSY, busy ? TRUE : FALSE, -1);
}

void setModal(Gtk::Widget& widget, bool modal)
{
    gtk_accessible_update_property(accessible(widget), GTK_ACCESSIBLE_PROPERTY_MODAL, modal ? TRUE : FALSE, -1);
}

void setHidden(Gtk::Widget& widget, bool hidden)
{
    gtk_accessible_update_state(accessible(widget), GTK_ACCESSIBLE_STATE_HIDDEN, hidden ? TRUE : FALSE, -1);
}

void setRole(Gtk::Widget& widget, GtkAccessibleRole role)
{
    g_object_set(widget.gobj(), "accessible-role", role, nullptr);
}

} // namespace PIAccessibility
