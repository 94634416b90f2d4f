/*
 * Passes web addresses to the default browser. The scheme test comes first, so neither the test
 * handler nor the desktop receives anything but http and https.
 */
#include "ProductInstaller/Controls/WebView/BrowserOpener.h"

#include "Support/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

BrowserOpenerTesting::Handler& testHandler()
{
    static BrowserOpenerTesting::Handler handler;
    return handler;
}

bool isWebPage(const URL& url)
{
    std::string scheme = url.scheme();
    // Schemes ignore case, so "HTTPS" must pass too. The unsigned char keeps std::tolower()
    // defined for bytes above 127.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

bool openWithDesktop(const URL& url)
{
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(url.absoluteString().c_str(), nullptr, &error) != FALSE;
    // GLib fills in the error only on failure, and it must be freed here.
    if (error != nullptr) {
        SystemLog::write(error->message);
        g_error_free(error);
    }
    return opened;
}

} // namespace

bool openInBrowser(const URL& url)
{
    if (!isWebPage(url)) {
        SystemLog::write("Not opened in the browser, no web page: " + url.absoluteString());
        return false;
    }
    if (const auto& handler = testHandler()) {
        return handler(url);
    }
    return openWithDesktop(url);
}

namespace BrowserOpenerTesting {

Handler setHandler(Handler handler)
{
    // The old handler is moved out before the new one takes its place, so the caller can put it
    // back later.
    Handler previous = std::move(testHandler());
    testHandler() = std::move(handler);
    return previous;
}

} // namespace BrowserOpenerTesting
