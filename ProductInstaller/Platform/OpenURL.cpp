/*
 * Checks an address's scheme, then passes it either to the handler a test has set or to GIO's
 * default-application launch.
 */
#include "ProductInstaller/Platform/OpenURL.h"

#include "ProductInstaller/Platform/DesktopTesting.h"

#include <gio/gio.h>

#include <mutex>

namespace {

std::mutex handlerMutex;
DesktopTesting::OpenURLHandler testHandler;

bool isOpenableScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "file";
}

} // namespace

DesktopTesting::OpenURLHandler DesktopTesting::setOpenURLHandler(OpenURLHandler handler)
{
    std::lock_guard lock(handlerMutex);
    // After the swap the parameter holds the previous handler, which the caller can put back
    // later.
    std::swap(testHandler, handler);
    return handler;
}

std::string openURL(const URL& url)
{
    if (!isOpenableScheme(url.scheme())) {
        return "addresses of the scheme \"" + url.scheme() + "\" are not opened";
    }
    {
        std::lock_guard lock(handlerMutex);
        // The handler runs with the mutex held, so it must not call openURL or setOpenURLHandler
        // itself.
        if (testHandler) {
            return testHandler(url);
        }
    }
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.absoluteString().c_str(), nullptr, &error)) {
        return "";
    }
    std::string failure = error != nullptr && error->message != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return failure;
}
