#pragma once

#include "ProductInstaller/Desktop/PIDesktopCaches.h"
#include "ProductInstaller/Desktop/PIDesktopFolders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What publishing an installed copy on the desktop did.
struct PIDesktopPublication {
    bool published = false;
    std::string problem;                         // why no entry was written
    PIDesktopScope scope = PIDesktopScope::User; // whose folders it went into
    std::filesystem::path entryFile;
    std::optional<std::filesystem::path> iconFile;
    std::string iconProblem; // why the entry names no icon although the bundle has one
};

// Puts the installed copy into the desktop's menus and searches: writes its desktop entry
// "<CFBundleIdentifier>.desktop" (atomically, replacing the one of an earlier installation of
// the product) and its icon "<CFBundleIdentifier>.png" or ".svg" into the scope's folders,
// removes the product's icons of other sizes, and refreshes the desktop's caches. Nothing
// else in those folders is touched. A copy for everyone whose entry this user cannot write
// (a normal user whose copy went into the system-wide folder with administrator rights) is
// published for this user. A product without a usable icon gets an entry without one.
PIDesktopPublication
publishOnDesktop(const std::filesystem::path& installedCopy, PIDesktopScope scope,
                 const std::vector<std::filesystem::path>& programFolders = systemProgramFolders());
