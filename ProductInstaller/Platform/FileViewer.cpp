/*
 * Shows a file in the desktop's file manager, trying one route after another. A handler, if set,
 * answers alone; otherwise ShowItems is called over D-Bus, and if that fails the parent folder is
 * opened through openURL. The handler is shared state, exchanged and called under handlerMutex.
 */
#include "ProductInstaller/Platform/FileViewer.h"

#include "ProductInstaller/Platform/DesktopTesting.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "Support/Log.h"

#include <gio/gio.h>

#include <mutex>
#include <string>

namespace {

std::mutex handlerMutex;
DesktopTesting::ShowFileHandler testHandler;

// Bounds the wait for the ShowItems reply: a file manager that stays silent holds up the fallback
// by about five seconds.
constexpr int callTimeoutMilliseconds = 5000;

// The session bus, on a connection of our own: the address is read afresh each time, and a
// missing bus is never started on the fly (an autolaunched bus would outlive the installer).
GDBusConnection* connectToSessionBus()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    GDBusConnection* connection = nullptr;
    if (!g_str_has_prefix(address, "autolaunch:")) {
        // On failure this gives null, which the caller takes as having no bus. A connection that
        // is returned belongs to the caller, who must close and release it.
        connection = g_dbus_connection_new_for_address_sync(address,
                                                            static_cast<GDBusConnectionFlags>(
                                                                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                            nullptr, nullptr, &error);
        g_clear_error(&error);
    }
    g_free(address);
    return connection;
}

bool showItemsOverDBus(const std::filesystem::path& file)
{
    GDBusConnection* connection = connectToSessionBus();
    if (connection == nullptr) {
        return false;
    }
    const std::string uri = URL::fileURL(file).absoluteString();
    // The ^as format reads strings up to a null pointer, so the closing nullptr is required.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds, nullptr, &error);
    // An error or a timeout gives a null reply, which sends showInFileViewer on to the parent
    // folder.
    const bool shown = reply != nullptr;
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return shown;
}

} // namespace

DesktopTesting::ShowFileHandler DesktopTesting::setShowFileHandler(ShowFileHandler handler)
{
    std::lock_guard lock(handlerMutex);
    // After the swap the parameter holds the previous handler, which is what the caller gets back.
    std::swap(testHandler, handler);
    return handler;
}

bool showInFileViewer(const std::filesystem::path& file)
{
    {
        // The lock stays held while the handler runs, so a handler must not call showInFileViewer
        // or setShowFileHandler: one thread cannot lock a std::mutex twice.
        std::lock_guard lock(handlerMutex);
        if (testHandler) {
            return testHandler(file);
        }
    }
    if (showItemsOverDBus(file)) {
        return true;
    }
    const std::string failure = openURL(URL::fileURL(file.parent_path()));
    if (!failure.empty()) {
        SystemLog::writef("%s: %s", file.parent_path().c_str(), failure.c_str());
    }
    return failure.empty();
}
