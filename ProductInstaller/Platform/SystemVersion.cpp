/*
 * Reads single values out of an os-release file and turns VERSION_ID into three numbers. A missing
 * file and a missing key look the same to the callers, which then answer 0.0.0 or "Linux".
 */
#include "ProductInstaller/Platform/SystemVersion.h"

#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

// One value of an os-release file, without its quotes.
std::optional<std::string> osReleaseValue(const std::filesystem::path& file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The "=" belongs to the comparison so that a key does not match a longer one starting
        // with it, as VERSION would VERSION_ID. The first matching line wins.
        if (!line.starts_with(key + "=")) {
            continue;
        }
        std::string value = line.substr(key.size() + 1);
        // The size test keeps a lone quote character from counting as both ends of a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

} // namespace

std::string OperatingSystemVersion::dottedText() const
{
    return std::to_string(majorVersion) + "." + std::to_string(minorVersion) + "." + std::to_string(patchVersion);
}

OperatingSystemVersion operatingSystemVersion(const std::filesystem::path& osRelease)
{
    OperatingSystemVersion version;
    auto text = osReleaseValue(osRelease, "VERSION_ID");
    if (!text) {
        return version;
    }
    long* parts[] = {&version.majorVersion, &version.minorVersion, &version.patchVersion};
    const char* cursor = text->c_str();
    for (long* part : parts) {
        char* end = nullptr;
        *part = std::strtol(cursor, &end, 10);
        // Parts not reached stay 0: "22.04" gives 22, then 4, and stops at the end of the text, so
        // it reads as 22.4.0.
        if (end == cursor || *end != '.') {
            break;
        }
        cursor = end + 1;
    }
    return version;
}

std::string operatingSystemVersionString(const std::filesystem::path& osRelease)
{
    return osReleaseValue(osRelease, "PRETTY_NAME").value_or("Linux");
}
