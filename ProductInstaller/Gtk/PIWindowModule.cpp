// The window module's entry (see PIModules.h): the installer with its window, when GTK can open
// the display.

#include "ProductInstaller/App/PIModules.h"
#include "ProductInstaller/Gtk/PIGtkInstaller.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>

extern "C" __attribute__((visibility("default"))) int PIRunWindowInstaller()
{
    try {
        if (!gtk_init_check()) {
            return PIModules::windowCannotOpen;
        }
        return runGtkInstaller();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ProductInstaller: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "ProductInstaller: an unexpected failure in the window\n");
    }
    return 1;
}
