#pragma once

#include "ProductInstaller/Installation/PIInstallerEnd.h"

#include <vector>

// The exit statuses of the installer: 0 when the product was launched, a status of its own
// for every other end (written in --help and the README).
struct InstallerExit {
    int status;
    PIInstallerEnd end;  // None for the statuses that are no end of the workflow
    const char* meaning; // one line for --help and the last line of a run
};

inline constexpr int badCommandLineStatus = 2;
inline constexpr int notInABundleStatus = 10;
inline constexpr const char* notInABundleMessage =
    "ProductInstaller: not started from its bundle (ProductInstaller.app/Contents/MacOS)";

// Every status, in order.
const std::vector<InstallerExit>& installerExits();

int exitStatusFor(PIInstallerEnd end);
const char* exitMeaning(int status);
