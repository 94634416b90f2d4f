/*
 * Reads the pixel size of the display's main monitor and hands it to a PIGoogleReporter, first
 * when reportScreenSize is called and then on changes to GDK's monitor list. Both paths meet in
 * report, which calls the reporter only if mainScreenSize gave a value.
 */
#include "ProductInstaller/Gtk/PIScreenSize.h"

#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace {

GdkMonitor* mainMonitor(GdkDisplay* display)
{
#ifdef GDK_WINDOWING_X11
    // X11 may have no primary monitor set; the call then gives null and control falls through to
    // the list below.
    if (GDK_IS_X11_DISPLAY(display)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(GDK_X11_DISPLAY(display)))
            return primary;
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
#endif
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0)
        return nullptr;
    // The list keeps the monitor; the reference the call gives is not needed.
    auto* first = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    g_object_unref(first);
    return first;
}

void report(PIGoogleReporter& reporter, GdkDisplay* display)
{
    if (auto size = mainScreenSize(display))
        reporter.setScreenResolution(size->width, size->height);
}

// The position and counts of the change are ignored, because the size is read afresh from the
// default display.
void monitorsChanged(GListModel*, guint, guint, guint, gpointer data)
{
    report(*static_cast<PIGoogleReporter*>(data), gdk_display_get_default());
}

} // namespace

std::optional<PIScreenSize> mainScreenSize(GdkDisplay* display)
{
    if (display == nullptr)
        return std::nullopt;
    GdkMonitor* monitor = mainMonitor(display);
    if (monitor == nullptr)
        return std::nullopt;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    if (geometry.width <= 0 || geometry.height <= 0)
        return std::nullopt;
    return PIScreenSize{geometry.width, geometry.height};
}

void reportScreenSize(PIGoogleReporter& reporter)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return;
    report(reporter, display);
    // The handler keeps a bare pointer, so the reporter must outlive this connection.
    g_signal_connect(gdk_display_get_monitors(display), "items-changed", G_CALLBACK(monitorsChanged), &reporter);
}
