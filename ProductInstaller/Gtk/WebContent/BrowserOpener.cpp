/*
 * Passes http and https addresses to the desktop and refuses others. A refusal and a failed
 * opening both arrive as a non-empty text, which is logged and turns the result into false.
 */
#include "ProductInstaller/Gtk/WebContent/BrowserOpener.h"

#include "ProductInstaller/Platform/OpenURL.h"
#include "Support/Log.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool isWebPage(const URL& url)
{
    std::string scheme = url.scheme();
    // Lower-casing lets "HTTPS" pass like "https"; tolower takes an unsigned char because a
    // negative value would be undefined.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

} // namespace

bool openInBrowser(const URL& url)
{
    const std::string failure =
        isWebPage(url) ? openURL(url) : "only web pages are opened in the browser, not " + url.absoluteString();
    if (!failure.empty()) {
        SystemLog::write(failure);
    }
    return failure.empty();
}
