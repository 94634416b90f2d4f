/*
 * Makes the installer's support folder when it is missing and gets it writable, using
 * administrator rights only where the user's own do not suffice. No step's error is looked at: the
 * access check made afterwards gives the answer.
 */
#include "ProductInstaller/Installation/SupportFolder.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Installation/PIFileChecks.h"
#include "ProductInstaller/Platform/PrivilegedLauncher.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "Support/EntryPath.h"
#include "Support/StandardFolders.h"

#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

bool elevateApplicationSupportDirectoryAuthority(const Bundle& configuration)
{
    auto identifier = bundleID(configuration);
    // The identifier becomes part of a path that administrator commands act on, so anything but a
    // single folder name ends here.
    if (!identifier || !isSingleFolderName(*identifier)) {
        return false;
    }
    const fs::path support = StandardFolders::applicationSupport();
    const fs::path folder = support / *identifier;
    if (!itemExists(folder)) {
        // Existence is asked first because a missing support folder would fail the write check;
        // create_directories then makes both levels.
        if (!itemExists(support) || isWritableByUser(support)) {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
        } else {
            runWithAdministratorRights(systemToolPath(SystemTool::Mkdir), {folder.string()});
        }
    }
    if (isWritableByUser(folder)) {
        return true;
    }
    // Given back to this user rather than opened to everyone: the folder lies in the user's
    // home and holds what the installer caches.
    const std::string owner = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
    runWithAdministratorRights(systemToolPath(SystemTool::Chown), {owner, folder.string()});
    return isWritableByUser(folder);
}
