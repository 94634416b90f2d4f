/*
 * Looks texts up in the gettext catalogues and fills in their arguments. The first lookup of a
 * non-empty key binds the domain to the bundle's folder, once for all threads.
 */
#include "ProductInstaller/Localization/Localized.h"

#include "Support/Bundle.h"

#include <libintl.h>

#include <mutex>

namespace {

constexpr const char* textDomain = "ProductInstaller";

void bindTextDomain()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const Bundle& bundle = Bundle::main();
        if (!bundle.isEmpty())
            bindtextdomain(textDomain, (bundle.resourcesPath() / "locale").c_str());
        // Translations come back as UTF-8 whatever the locale's own encoding.
        bind_textdomain_codeset(textDomain, "UTF-8");
    });
}

} // namespace

std::string localized(const std::string& key)
{
    if (key.empty())
        return key; // gettext answers "" with the catalogue's header
    bindTextDomain();
    return dgettext(textDomain, key.c_str());
}

std::string formatted(const std::string& format, const std::vector<std::string>& arguments)
{
    std::string result;
    auto argument = arguments.begin();
    std::size_t position = 0;
    while (true) {
        std::size_t found = format.find("%@", position);
        if (found == std::string::npos || argument == arguments.end()) {
            result.append(format, position, std::string::npos);
            return result;
        }
        // Only the format is searched, not the text inserted: "%@ of %@" with "%@" and "5" gives
        // "%@ of 5". Arguments left over are ignored.
        result.append(format, position, found - position);
        result += *argument++;
        position = found + 2;
    }
}
