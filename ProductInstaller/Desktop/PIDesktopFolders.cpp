/*
 * Chooses the folders for desktop entries and icons, checks identifiers and finds the icon files
 * installed under one. The place of the installed copy decides the scope, and the scope decides
 * the folders.
 */
#include "ProductInstaller/Desktop/PIDesktopFolders.h"

#include "ProductInstaller/Installation/PIFileChecks.h"
#include "Support/PathContainment.h"
#include "Support/StandardFolders.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

PIDesktopFolders desktopFolders(PIDesktopScope scope)
{
    if (scope == PIDesktopScope::System) {
        return {StandardFolders::systemDesktopEntries(), StandardFolders::systemIcons()};
    }
    return {StandardFolders::userDesktopEntries(), StandardFolders::userIcons()};
}

PIDesktopScope desktopScopeOfCopy(const fs::path& installedCopy)
{
    return liesWithin(installedCopy, StandardFolders::systemApplications()) ? PIDesktopScope::System
                                                                            : PIDesktopScope::User;
}

bool isDesktopIdentifier(std::string_view identifier)
{
    // A leading dot would make a hidden file, and a leading dash could be read as an option.
    if (identifier.empty() || identifier.front() == '.' || identifier.front() == '-') {
        return false;
    }
    // With no slash allowed, an identifier stays a single file name.
    return std::all_of(identifier.begin(), identifier.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

std::vector<fs::path> installedIcons(const PIDesktopFolders& folders, const std::string& identifier)
{
    std::vector<fs::path> icons;
    std::error_code error;
    // A missing or unreadable folder sets the error and yields an empty list; an error midway
    // keeps the icons found so far.
    for (fs::directory_iterator size(folders.hicolor(), error), end; !error && size != end; size.increment(error)) {
        for (const char* extension : {".png", ".svg"}) {
            const fs::path icon = size->path() / "apps" / (identifier + extension);
            if (itemExists(icon)) {
                icons.push_back(icon);
            }
        }
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(icons.begin(), icons.end());
    return icons;
}
