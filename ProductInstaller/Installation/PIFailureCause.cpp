/*
 * Turns low-level failures into typed causes, and causes into one sentence for the user or the
 * log. A download error is sorted first by its domain and then by its code, and disk errors also
 * get the folder most likely to blame. Both sentences come from the same table, textOf, and differ
 * only in whether the format is translated before its arguments are filled in. The functions share
 * no state, so a cause carries all that its sentence needs: kind, folder and status.
 */
#include "ProductInstaller/Installation/PIFailureCause.h"

#include "ProductInstaller/Localization/Localized.h"
#include "Support/ToolExitStatus.h"

#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace fs = std::filesystem;
using namespace fardel;

namespace {

// A sentence before translation. The format is also the key that line() looks up, so the arguments
// stay apart until the translated format is known; each %@ needs one argument.
struct Text {
    const char* format;
    std::vector<std::string> arguments;
};

Text textOf(const PIFailureCause& cause)
{
    using Kind = PIFailureCause::Kind;
    const std::string folder = cause.folder.string();
    // There is no default, so compilers that check enum switches can point out a kind without a
    // text. Unknown, and any value without a case, falls through to the general sentence at the
    // end.
    switch (cause.kind) {
    case Kind::Unknown:
        break;
    case Kind::NoPackageAddress:
        return {localizable("No address is configured for the package."), {}};
    case Kind::UnsupportedAddress:
        return {localizable("The package address is not an http or https address."), {}};
    case Kind::NetworkLost:
        return {localizable("The network was lost."), {}};
    case Kind::ServerStatus:
        return {localizable("The server answered %@."), {std::to_string(cause.status)}};
    case Kind::ServerUntrusted:
        return {localizable("The server's certificate or secure connection was not accepted."), {}};
    case Kind::ServerAnswer:
        return {localizable("The server's answers were not the package."), {}};
    case Kind::NoSpace:
        return {localizable("There is not enough space in %@."), {folder}};
    case Kind::DiskError:
        return {localizable("The package could not be written in %@."), {folder}};
    case Kind::DownloadFailed:
        return {localizable("The package could not be downloaded."), {}};
    case Kind::NoUnpackFolder:
        return {localizable("No folder to unpack the package into could be made in %@."), {folder}};
    case Kind::UnsupportedFormat:
        return {localizable("The package is neither a zip archive, a disk image nor a flat package."), {}};
    case Kind::NotAnArchive:
        return {localizable("The package is not an archive."), {}};
    case Kind::DamagedPackage:
        return {localizable("The package is damaged."), {}};
    case Kind::TooLarge:
        return {localizable("The package would unpack to more than an installation may take."), {}};
    case Kind::UnpackFailed:
        return {localizable("The package could not be unpacked."), {}};
    case Kind::NoApplication:
        return {localizable("The package holds no application."), {}};
    case Kind::SignatureRejected:
        return {localizable("The package's signature was not accepted."), {}};
    case Kind::DamagedInfoPlist:
        return {localizable("The application in the package has a damaged Info.plist."), {}};
    case Kind::NoExecutable:
        return {localizable("The application in the package has no program that could be started."), {}};
    case Kind::ApplicationMissing:
        return {localizable("The unpacked application is gone."), {}};
    case Kind::NoInstallFolder:
        return {localizable("There is no applications folder to install into."), {}};
    }
    return {localizable("The installation failed."), {}};
}

// Of the folders, the one on a read-only file system, else the one with the fewest bytes
// left; the first when none can be asked.
fs::path likeliestFolder(const std::vector<fs::path>& folders, int systemError)
{
    // The first folder is the answer until one can be measured; an empty list gives an empty path.
    fs::path chosen = folders.empty() ? fs::path() : folders.front();
    unsigned long long fewest = std::numeric_limits<unsigned long long>::max();
    for (const auto& folder : folders) {
        struct statvfs status {};
        if (::statvfs(folder.c_str(), &status) != 0) {
            continue;
        }
        // Being read-only explains the failure only when the system reported EROFS. For other
        // errors such a folder is compared by its free space like the rest.
        if (systemError == EROFS && (status.f_flag & ST_RDONLY) != 0) {
            return folder;
        }
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks
        // of 4096 bytes are 4,096,000 bytes. Both are widened first so that the product is not cut
        // to a narrower type.
        const unsigned long long available =
            static_cast<unsigned long long>(status.f_bavail) * static_cast<unsigned long long>(status.f_frsize);
        // The strict comparison keeps the earlier folder when two have equally much left, as two
        // folders on one file system normally do.
        if (available < fewest) {
            fewest = available;
            chosen = folder;
        }
    }
    return chosen;
}

// Covers the codes that need no folder. A failure to write the file is taken out by
// downloadFailureCause beforehand; here it would end as a plain DownloadFailed.
PIFailureCause::Kind kindOfHttpError(long code)
{
    using Kind = PIFailureCause::Kind;
    switch (code) {
    case NEHTTPErrorBadURL:
    case NEHTTPErrorUnsupportedURL:
        return Kind::UnsupportedAddress;
    case NEHTTPErrorTimedOut:
    case NEHTTPErrorCannotFindHost:
    case NEHTTPErrorCannotConnectToHost:
    case NEHTTPErrorNetworkConnectionLost:
        return Kind::NetworkLost;
    case NEHTTPErrorHTTPTooManyRedirects:
    case NEHTTPErrorBadServerResponse:
        return Kind::ServerAnswer;
    case NEHTTPErrorSecureConnectionFailed:
    case NEHTTPErrorServerCertificateUntrusted:
        return Kind::ServerUntrusted;
    default:
        return Kind::DownloadFailed;
    }
}

} // namespace

PIFailureCause PIFailureCause::serverStatus(long status)
{
    // The number travels in the cause because textOf puts it into the sentence: 404 gives "The
    // server answered 404."
    PIFailureCause cause(Kind::ServerStatus);
    cause.status = status;
    return cause;
}

std::string PIFailureCause::line() const
{
    const Text text = textOf(*this);
    return formatted(localized(text.format), text.arguments);
}

std::string PIFailureCause::logLine() const
{
    const Text text = textOf(*this);
    // The format is used untranslated, so the log reads the same whatever the user's language.
    return formatted(text.format, text.arguments);
}

void noteFailureCause(PIFailureCause* into, PIFailureCause cause)
{
    // The first known cause wins: after SignatureRejected has been noted, a later UnpackFailed
    // changes nothing. A null target means the caller does not want the cause.
    if (into != nullptr && into->kind == PIFailureCause::Kind::Unknown) {
        *into = std::move(cause);
    }
}

PIFailureCause writeFailureCause(int systemError, const fs::path& folder)
{
    return {ToolExitStatus::isNoSpaceError(systemError) ? PIFailureCause::Kind::NoSpace
                                                        : PIFailureCause::Kind::DiskError,
            folder};
}

// Codes mean something only within their domain, so the domain is checked first. A status error
// with code 503 becomes ServerStatus carrying 503, while a POSIX code is read as an errno value.
// No error at all, an unlisted domain or an unlisted code ends as DownloadFailed.
PIFailureCause downloadFailureCause(const std::optional<fardel::NEError>& error,
                                    const std::vector<fs::path>& downloadFolders)
{
    using Kind = PIFailureCause::Kind;
    if (!error) {
        return {Kind::DownloadFailed};
    }
    if (error->domain == NEPOSIXErrorDomain) {
        const int systemError = static_cast<int>(error->code);
        // The error does not say which folder was being written, so the folder is inferred from
        // the state of the file systems now.
        return writeFailureCause(systemError, likeliestFolder(downloadFolders, systemError));
    }
    if (error->domain == NEHTTPStatusErrorDomain) {
        return PIFailureCause::serverStatus(error->code);
    }
    if (error->domain == NEHTTPErrorDomain) {
        if (error->code == NEHTTPErrorCannotWriteToFile) {
            // This error brings no errno value. EIO stands in for it, and as it is not EROFS, the
            // folder with the least space left is chosen.
            return {Kind::DiskError, likeliestFolder(downloadFolders, EIO)};
        }
        return {kindOfHttpError(error->code)};
    }
    if (error->domain == NEFardelErrorDomain) {
        switch (error->code) {
        case NEFardelErrorNetworkConnectionLost:
            return {Kind::NetworkLost};
        case NEFardelErrorRecordNotWritten:
            return {Kind::DiskError, likeliestFolder(downloadFolders, EIO)};
        // A file that keeps changing on the server is put down to the server's answers, not to the
        // network or the disk.
        case NEFardelErrorFileKeepsChanging:
            return {Kind::ServerAnswer};
        default:
            return {Kind::DownloadFailed};
        }
    }
    return {Kind::DownloadFailed};
}
