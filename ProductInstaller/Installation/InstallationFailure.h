#pragma once

// How a stage of an installation failed. The stage says which, with the detail it concerns
// (InstallationEvents.h); what the user is told about it is a PIFailureCause, and what the
// reports record is the telemetry's.
enum class InstallationFailure {
    NoAddress,           // neither the runtime service nor the configuration names a package
    DownloadFailed,      // the download ended without the package
    UnpackFolderMissing, // no folder to unpack into could be made beside the package
    UnsupportedKind,     // the package is neither zip, disk image nor flat package
    UnpackFailed,        // the unarchiver failed
    AssessmentRefused,   // the unarchiver unpacked an application that the assessment refused
    NoApplication,       // what was unpacked holds no application
    ApplicationMissing,  // the unpacked application was gone when it was to be copied
    NoInstallFolder,     // there is no folder to install into
    CopyFailed,          // the copy failed and no other folder was chosen
    LaunchFailed,        // the installed product did not start, after every attempt
};
