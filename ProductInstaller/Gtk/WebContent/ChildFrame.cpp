#include "ProductInstaller/Gtk/WebContent/ChildFrame.h"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

void placeChild(GtkWidget* child, int x, int y, int width, int height)
{
    int minimum = 0;
    int natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &minimum, &natural, nullptr, nullptr);
    const GtkAllocation frame{x, y, width, height};
    gtk_widget_size_allocate(child, &frame, -1);
}

void unparentChildren(Gtk::Widget& view)
{
    // A view its container owned has lost its GTK object by the time its destructor runs.
    if (view.gobj() == nullptr) {
        return;
    }
    while (GtkWidget* child = gtk_widget_get_first_child(view.gobj())) {
        gtk_widget_unparent(child);
    }
}
