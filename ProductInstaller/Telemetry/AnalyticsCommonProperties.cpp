/*
 * Builds the ordered list of properties shared by analytics events from the bundle's
 * configuration, the host's locale, time zone and system version, and the two values passed in.
 * Optional entries are appended at their place in the sequence, so leaving one out does not
 * disturb the order of the rest.
 */
#include "ProductInstaller/Telemetry/AnalyticsCommonProperties.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Telemetry/HostLocale.h"

#include <cstdlib>

// Trailing text is ignored, so "42abc" gives 42; a value out of range is clamped to the nearest
// limit of long long.
long long leadingInteger(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

AnalyticsProperties analyticsCommonProperties(const Bundle& bundle, int hardwareType, const std::string& hostAddress)
{
    // A missing product ID is read as an empty text and gives pid 0.
    AnalyticsProperties properties = {
        {"tid", "UA_Vaz_Web"},
        {"uid", ""},
        {"pid", leadingInteger(productID(bundle).value_or(""))},
        {"pver", installApplicationVersion(bundle)},
        {"downloader_ver", bundleShortVersion(bundle).value_or("")},
        // Whole hours, truncated toward zero: GMT-3:30 is -3, GMT+5:45 is 5.
        {"oszone", localZoneOffsetSeconds() / 3600},
        {"pbrand", "Vantorel"},
        {"psource", "seo"},
        {"plang", preferredLanguage().substr(0, 2)},
        {"ip", hostAddress},
        {"osbit", 64},
        {"os_version", operatingSystemVersion().dottedText()},
        {"ostype", "mac"},
        {"oslang", localeLanguageCode()},
        {"auto_install", "1"},
    };
    if (auto scene = launchSceneCode(bundle)) {
        properties.emplace_back("scene_code", *scene);
    }
    properties.emplace_back("ab", "");
    properties.emplace_back("pkg_type", hardwareType == 1 ? "arm" : "intel");
    if (auto name = installApplicationName(bundle)) {
        properties.emplace_back("pname", *name);
    }
    if (auto name = bundleDisplayName(bundle)) {
        properties.emplace_back("exe_name", *name);
    }
    return properties;
}
