#pragma once

// How a run of the installer came to its end. The window stays open after most of them (the
// try button waits); a front end without a person (the terminal one) ends the process there
// and tells its caller which end it was.
enum class PIInstallerEnd {
    None,              // nothing has ended yet
    ProductLaunched,   // the product was installed and started, or the installed copy started
    LaunchFailed,      // the product would not start (the new installation after every attempt, or the installed copy)
    InstallFailed,     // the installation-error dialog was closed
    DirectDownload,    // the package address was handed to the browser instead
    InstalledCopyKept, // an installed copy was found and left as it was
    NoInstallFolder,   // no folder to install into, and none was chosen
    AnotherInstallerRunning, // another copy of this installer runs; this one gave way
    Quit,                    // a quit request ended the installer before any of the above
};
