#pragma once

#include "Fardel/NEError.h"
#include "ProductInstaller/FrontEnd/PIQuestions.h"
#include "ProductInstaller/Installation/InstallationFailure.h"
#include "ProductInstaller/Installation/PIFailureCause.h"
#include "ProductInstaller/Installation/PIInstallerEnd.h"
#include "ProductInstaller/Unarchiving/UnarchiveOperation.h"
#include "Support/URL.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

// What an installation tells as it goes: typed facts, in the order they happen, for whoever
// observes it (the window's controller, the telemetry). Nothing here is a text of the
// reports; the telemetry makes those.

// The stages of an installation, in their order.
enum class InstallationStage { Address, Download, Unpack, Cache, Place, Launch, PostInstallPage };

namespace InstallationEvents {

// The Install button found an installed copy (the install report stays off unless the user
// installs again).
struct InstalledCopyFound {
    std::filesystem::path application;
};

// The applications folder did not exist and could not be made.
struct ApplicationsFolderNotMade {
    std::string reason;
};

// A stage has begun. The download names its address (none when there is none); the address
// stage tells whether the install folder was chosen in the folder chooser just before.
struct StageBegan {
    InstallationStage stage;
    std::optional<URL> url;
    bool afterFolderChooser = false;
};

// The download library chose its transfer: sliced, or one stream.
struct DownloadModeKnown {
    bool sliced;
};

// The download's first progress report: it fixes the package size (0 when unknown).
struct DownloadSized {
    URL url;
    std::int64_t packageSize;
};

// A progress value to show (0 to 100: the download fills 0 to 90, unpacking 90 to 100), at
// most one every 0.1 s and only for a change of 0.1 or more; with the download's bytes
// (expected 0 when unknown).
struct Progress {
    double value;
    std::int64_t receivedBytes;
    std::int64_t expectedBytes;
};

// The download ended: with the package delivered, or with the library's error (none when it
// delivered neither file nor error). Its duration counts from the download's start.
struct DownloadEnded {
    URL url;
    std::int64_t packageSize;
    double seconds;
    bool delivered;
    std::optional<fardel::NEError> error;
};

// Something the unarchiver met on its way.
struct UnarchiverNoted {
    UnarchiveEvent note;
};

// The package was unpacked and holds the application; the duration counts from the
// unpacking's start.
struct Unpacked {
    std::filesystem::path application;
    double seconds;
};

// Keeping the package in the installer's cache failed (the installation goes on).
enum class CacheFailure { NoProductIdentifier, NoSupportFolder, FolderNotMade, PackageNotMoved };
struct CacheFailed {
    CacheFailure failure;
    std::string detail; // the application's path, or the system's error
};

// The copy with the user's own rights failed with the system's error.
struct CopyError {
    std::string description;
};

// The product was installed: where, its product identifier and version as its bundle says;
// the duration counts from the unpacking's start.
struct Installed {
    std::filesystem::path application;
    std::optional<std::string> productID;
    std::optional<std::string> version; // none when the installed bundle cannot be read
    double seconds;
};

// One launch attempt with its parameter (an attempt without one leaves no trace).
struct LaunchAttempted {
    std::string parameter;
};
struct LaunchAttemptFailed {
    long code;
    std::string description;
};

// The installed product has started.
struct Launched {
    std::filesystem::path application;
};

// The post-install page: opened, not opened, or no address for it.
struct PostInstallPage {
    std::optional<URL> address;
    bool opened;
};

// A stage failed. The detail is what the failure concerns: the error's description, the
// folder, the package's extension, the unpacked folder's entries, the application's path, the
// file attributes of a product that does not start; none when there is nothing more. The
// cause is what the user is told.
struct StageFailed {
    InstallationFailure failure;
    std::optional<std::string> detail;
    PIFailureCause cause;
};

// The questions asked, and their answers.
struct InstalledCopyAsked {
    InstalledCopyQuestion question;
    std::string installedVersion; // the copy's CFBundleShortVersionString, empty when unknown
};
struct InstalledCopyAnswered {
    InstalledCopyAnswer answer;
    std::string installedVersion;
    bool stillRunning; // Reinstall while the copy runs: the question comes back
};
// The installed copy was started instead of installing (its launch failure, if any).
struct InstalledCopyStarted {
    std::optional<std::string> failure;
};
struct InstallationFailedAsked {
    InstallationFailedQuestion question;
    int count; // how many times this installer has asked it
};
struct InstallationFailedAnswered {
    FailureAnswer answer;
};
// Direct Download could not hand the address to the browser.
struct DirectDownloadNotOpened {
    URL address;
    std::string failure;
};
struct FolderChosen {
    std::optional<std::filesystem::path> folder; // none: cancelled
};

// The window's close button.
struct CloseButtonClicked {
    bool whileDownloading;
};

// The installation has ended; `launched` says whether the product was started. An end that
// comes before the installation began (no folder was chosen at the start) changes nothing
// the window shows; after a launch (or its last attempt) the installer quits.
struct Ended {
    PIInstallerEnd end;
    bool launched;
    bool began = true;
    bool quits = false;
};

} // namespace InstallationEvents

using InstallationEvent =
    std::variant<InstallationEvents::InstalledCopyFound, InstallationEvents::ApplicationsFolderNotMade,
                 InstallationEvents::StageBegan, InstallationEvents::DownloadModeKnown,
                 InstallationEvents::DownloadSized, InstallationEvents::Progress, InstallationEvents::DownloadEnded,
                 InstallationEvents::UnarchiverNoted, InstallationEvents::Unpacked, InstallationEvents::CacheFailed,
                 InstallationEvents::CopyError, InstallationEvents::Installed, InstallationEvents::LaunchAttempted,
                 InstallationEvents::LaunchAttemptFailed, InstallationEvents::Launched,
                 InstallationEvents::PostInstallPage, InstallationEvents::StageFailed,
                 InstallationEvents::InstalledCopyAsked, InstallationEvents::InstalledCopyAnswered,
                 InstallationEvents::InstalledCopyStarted, InstallationEvents::InstallationFailedAsked,
                 InstallationEvents::InstallationFailedAnswered, InstallationEvents::DirectDownloadNotOpened,
                 InstallationEvents::FolderChosen, InstallationEvents::CloseButtonClicked, InstallationEvents::Ended>;

// Receives every event, one at a time (never two at once), on the thread that told it: the
// installation's worker, or the main thread for the window's close button.
using InstallationObserver = std::function<void(const InstallationEvent&)>;
