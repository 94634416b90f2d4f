// The web content module's entry (see PIModules.h and Gtk/PIWebContentModule.h).

#include "ProductInstaller/Gtk/PIWebContentModule.h"
#include "ProductInstaller/Gtk/WebContent/PIWebContent.h"
#include "Support/Log.h"

#include <exception>
#include <string>
#include <type_traits>

// Both pointers must be non-null. Exceptions end here, because the caller reaches this function
// through a plain function pointer with C linkage and expects just a bool; a failure is logged and
// answered with false.
extern "C" __attribute__((visibility("default"))) bool PIAttachWebViews(PIMainWindow* window, const Bundle* bundle)
{
    // Stops the build when this signature and the type the loader casts to drift apart, which its
    // reinterpret_cast would not notice.
    static_assert(std::is_same_v<decltype(&PIAttachWebViews), PIWebContentEntry>);
    try {
        return attachWebViews(*window, *bundle);
    } catch (const std::exception& failure) {
        SystemLog::write(std::string("Web pages are not shown: ") + failure.what());
    } catch (...) {
        SystemLog::write("Web pages are not shown: an unexpected failure");
    }
    return false;
}
