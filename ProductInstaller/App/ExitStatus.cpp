/*
 * Keeps one table that ties each exit status to an end of the workflow and a line of text. Both
 * lookups walk it from the top and take the first match, so a status should stand in it once.
 */
#include "ProductInstaller/App/ExitStatus.h"

const std::vector<InstallerExit>& installerExits()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference and the meanings.
    static const std::vector<InstallerExit> exits = {
        {0, PIInstallerEnd::ProductLaunched, "the product was launched"},
        {1, PIInstallerEnd::None, "the installer failed in an unexpected way"},
        {badCommandLineStatus, PIInstallerEnd::None, "the command line was not understood"},
        {3, PIInstallerEnd::InstallFailed, "the installation failed and was given up"},
        {4, PIInstallerEnd::DirectDownload, "the package address was handed to the browser instead"},
        {5, PIInstallerEnd::LaunchFailed, "the product is installed but would not start"},
        {6, PIInstallerEnd::InstalledCopyKept, "the product is installed already and was left as it was"},
        {7, PIInstallerEnd::NoInstallFolder, "there was no folder to install into, and none was chosen"},
        {8, PIInstallerEnd::AnotherInstallerRunning, "another copy of this installer is running"},
        {9, PIInstallerEnd::Quit, "the installer was asked to quit before the installation ended"},
        {notInABundleStatus, PIInstallerEnd::None, "the installer was not started from its bundle"},
    };
    return exits;
}

int exitStatusFor(PIInstallerEnd end)
{
    for (const auto& exit : installerExits()) {
        // None stands in three rows (1, 2 and 10) and so names no single status; it is kept from
        // matching and falls through to 1. InstallFailed gives 3.
        if (exit.end == end && end != PIInstallerEnd::None) {
            return exit.status;
        }
    }
    return 1;
}

const char* exitMeaning(int status)
{
    for (const auto& exit : installerExits()) {
        if (exit.status == status) {
            return exit.meaning;
        }
    }
    // An unknown status gives an empty text, never a null pointer, so the result can be printed as
    // it is.
    return "";
}
