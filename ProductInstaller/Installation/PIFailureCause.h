#pragma once

#include "Fardel/NEError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Why an installation failed, as one plain line for the person in front of it: the
// installation-error dialog shows it under its message, the terminal front end prints it and
// the system log keeps it. A stage that fails names its kind of failure (with the folder or
// the status it concerns); the texts are made here and nowhere else.
struct PIFailureCause {
    enum class Kind {
        Unknown, // nothing more is known
        // The download.
        NoPackageAddress,   // no address was configured (nor answered)
        UnsupportedAddress, // the address is not one the download library fetches
        NetworkLost,        // the server could not be reached, or the connection broke
        ServerStatus,       // the server answered with an error status (`status`)
        ServerUntrusted,    // the server's TLS certificate or connection was refused
        ServerAnswer,       // the server's answers were not the package (redirect loops, bad answers)
        NoSpace,            // the disk or the quota of `folder` is full
        DiskError,          // `folder` could not be written (read-only, input/output error…)
        DownloadFailed,     // the download failed in another way
        // The unpacking.
        NoUnpackFolder,    // no folder to unpack into could be made in `folder`
        UnsupportedFormat, // the package is neither zip, disk image nor flat package
        NotAnArchive,      // the package is not of the kind its name says (a web page, say)
        DamagedPackage,    // the package is of its kind but damaged
        TooLarge,          // the package would expand past what an installation may take
        UnpackFailed,      // the unpacking failed in another way
        NoApplication,     // what was unpacked holds no application
        // The application found in the package.
        SignatureRejected, // the code-signing assessment did not accept it
        DamagedInfoPlist,  // its Info.plist is missing or no property list
        NoExecutable,      // it names no program, or its program is no executable file
        // The copy into place.
        ApplicationMissing, // the unpacked application was gone at the copy
        NoInstallFolder,    // there is no applications folder
    };

    PIFailureCause() = default;
    PIFailureCause(Kind causeKind, std::filesystem::path causeFolder = {})
        : kind(causeKind), folder(std::move(causeFolder))
    {
    }
    static PIFailureCause serverStatus(long status);

    Kind kind = Kind::Unknown;
    std::filesystem::path folder; // NoSpace, DiskError, NoUnpackFolder
    long status = 0;              // ServerStatus: the HTTP status

    // The line in the user's language, and in English for the system log.
    std::string line() const;
    std::string logLine() const;

    bool operator==(const PIFailureCause&) const = default;
};

// Records a cause where one is asked for (`into` may be null), unless one was recorded
// already: the first failure of a step is the one that explains those that follow it.
void noteFailureCause(PIFailureCause* into, PIFailureCause cause);

// The cause for a system error met while writing into the folder: no space, or a disk error.
PIFailureCause writeFailureCause(int systemError, const std::filesystem::path& folder);

// Why a download failed, from the error the download library delivered (none when it
// delivered neither file nor error). A disk error names, of the folders the download writes
// into, the one it most likely concerns: the read-only one, else the fullest.
PIFailureCause downloadFailureCause(const std::optional<fardel::NEError>& error,
                                    const std::vector<std::filesystem::path>& downloadFolders);
