/*
 * Reads GTK's text resolution afresh on each call and turns it into a factor for sizes given at 96
 * dpi.
 */
#include "ProductInstaller/Gtk/Widgets/PITextScale.h"

#include <gtk/gtk.h>

#include <cmath>

namespace PITextScale {

namespace {

// gtk-xft-dpi is in 1024ths of a dot per inch.
constexpr double normalResolution = 96.0 * 1024.0;

} // namespace

double factor()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr)
        return 1.0;
    int resolution = 0;
    g_object_get(settings, "gtk-xft-dpi", &resolution, nullptr);
    return resolution > 0 ? resolution / normalResolution : 1.0;
}

// Halves round away from zero: 13 at a factor of 1.5 is 19.5 and gives 20.
int scaled(int size)
{
    return static_cast<int>(std::lround(size * factor()));
}

double scaled(double size)
{
    return size * factor();
}

} // namespace PITextScale
