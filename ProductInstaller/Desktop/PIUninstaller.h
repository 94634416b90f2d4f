#pragma once

#include "ProductInstaller/Desktop/PIDesktopCaches.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Removing the product: its installed copy, its desktop entries and icons, the package the
// installer cached for it and the download library's cache of this installer.

struct PIUninstallRequest {
    std::optional<std::filesystem::path> installedCopy; // as the installer finds it; none when it finds none
    std::string installerIdentifier;                    // the installer's CFBundleIdentifier, naming its folders
    std::vector<std::filesystem::path> programFolders = systemProgramFolders();
};

enum class PIUninstallOutcome {
    NothingInstalled, // no installed copy: nothing was touched
    Removed,          // everything listed in `removed` is gone
    Refused,          // `reason` says why; `left` lists what is still there
};

enum class PIUninstallRefusal {
    None,
    Running,        // the product runs (`processIdentifier`)
    UnnamedProduct, // the copy has no bundle identifier that may name its files
    RemovalFailed,  // something could not be removed (`left`)
};

struct PIUninstallResult {
    PIUninstallOutcome outcome = PIUninstallOutcome::NothingInstalled;
    PIUninstallRefusal refusal = PIUninstallRefusal::None;
    std::string reason;
    int processIdentifier = 0;
    std::vector<std::filesystem::path> removed; // in the order they went
    std::vector<std::filesystem::path> left;
};

// Removes, in this order: the installed copy; the product's desktop entry
// "<identifier>.desktop" for the user and for everyone, each only when it starts this copy
// (its TryExec or Exec lies inside it), and with it the product's icons in that entry's
// theme (unless an entry of another copy of the product stays there); the cached package
// (<support>/<installer identifier>/<identifier>/); and the download library's folders of
// this installer (<support>/<installer identifier>/Fardel/, and its counterpart in the
// temporary folder), which hold nothing but this product's downloads, since the installer
// downloads nothing else. Refuses while the product runs. What this user may not remove (a
// copy for everyone) is removed through the privileged launcher, all of it in one step, as
// the copy was made. When the copy cannot be removed, nothing else is. The desktop's caches
// are refreshed afterwards.
PIUninstallResult uninstallProduct(const PIUninstallRequest& request);
