#include "ProductInstaller/Installation/UnpackStage.h"

#include "ProductInstaller/Installation/PIUnpackedFolders.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Unarchiving/DMG/PIDMGUnarchiver.h"
#include "ProductInstaller/Unarchiving/PIZip.h"
#include "ProductInstaller/Unarchiving/PKG/PIPKGUnarchiver.h"
#include "Support/FileNames.h"
#include "Support/UniqueNames.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The entries of a folder as a list's description: "(\n    a,\n    b\n)".
std::string entriesDescription(const fs::path& folder)
{
    std::string text = "(";
    std::error_code error;
    bool first = true;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        text += first ? "\n    " : ",\n    ";
        text += entry->path().filename().string();
        first = false;
    }
    return text + (first ? ")" : "\n)");
}

// Whether a cause is the assessment's refusal of the application.
bool isRefusal(const PIFailureCause& cause)
{
    using Kind = PIFailureCause::Kind;
    return cause.kind == Kind::SignatureRejected || cause.kind == Kind::DamagedInfoPlist ||
           cause.kind == Kind::NoExecutable;
}

} // namespace

StageOutcome<fs::path> unpackPackage(const fs::path& package, PIUnpackedFolders& folders,
                                     const std::function<void(double percentage)>& progress,
                                     const StageContext& context)
{
    const std::string name = package.filename().string();
    auto destination = createUniqueDirectory(fileNameWithoutExtension(name), package.parent_path());
    std::error_code error;
    if (!destination || !fs::is_directory(*destination, error)) {
        return StageFailure{InstallationFailure::UnpackFolderMissing,
                            destination ? std::optional<std::string>(destination->string()) : std::nullopt,
                            {PIFailureCause::Kind::NoUnpackFolder, package.parent_path()}};
    }
    folders.keep(*destination);
    // Nothing will read what a failed unpacking left (a refused application least of all): it
    // goes before the failure is told.
    auto failed = [&](StageFailure failure) {
        folders.discard(*destination);
        return failure;
    };

    const std::string extension = fileExtension(name);
    const std::string kind = lowercased(extension);
    if (kind != "zip" && kind != "dmg" && kind != "pkg") {
        return failed({InstallationFailure::UnsupportedKind, extension, {PIFailureCause::Kind::UnsupportedFormat}});
    }

    auto unarchiverProgress = [&progress](double percentage, double) { progress(percentage); };
    // Every unarchiver has the application it unpacked assessed: a refused one fails the
    // unpacking, before anything of it is cached, copied or started.
    UnarchiveNotes notes;
    bool unpacked = false;
    if (kind == "zip") {
        unpacked = PIZip::unzipFile(package, *destination, true, unarchiverProgress, {}, &notes);
    } else if (kind == "dmg") {
        unpacked = PIDMGUnarchiver::unarchiveFile(package, *destination, unarchiverProgress, {}, &notes);
    } else {
        unpacked = PIPKGUnarchiver::unarchiveFile(package, *destination, unarchiverProgress, {}, &notes);
    }
    for (UnarchiveEvent event : notes.events) {
        context.tell(InstallationEvents::UnarchiverNoted{event});
    }
    if (!unpacked) {
        noteFailureCause(&notes.cause, {PIFailureCause::Kind::UnpackFailed});
        const auto failure =
            isRefusal(notes.cause) ? InstallationFailure::AssessmentRefused : InstallationFailure::UnpackFailed;
        return failed({failure, extension, notes.cause});
    }

    auto application = firstApplicationOfDirectoryAtPath(*destination);
    if (!application) {
        // A cause the unarchiver noted (a copy that failed) explains the missing application.
        noteFailureCause(&notes.cause, {PIFailureCause::Kind::NoApplication});
        return failed({InstallationFailure::NoApplication, entriesDescription(*destination), notes.cause});
    }
    return *application;
}
