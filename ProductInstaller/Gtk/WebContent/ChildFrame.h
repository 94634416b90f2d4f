#pragma once

typedef struct _GtkWidget GtkWidget;

// Gives a child widget of a view that lays out its children by hand the frame it is to have
// (in the view's coordinates, origin at the top left), after measuring it as GTK requires.
void placeChild(GtkWidget* child, int x, int y, int width, int height);

namespace Gtk {
class Widget;
}

// Takes every child from a view that lays out its children by hand. Such a view calls it when
// it is destroyed (GTK's "destroy", which comes before the view is freed when it was owned by
// its container) and in its destructor (when it was not); the second call finds nothing.
void unparentChildren(Gtk::Widget& view);
