/*
 * Unpacks a zip in up to two attempts and lets the assessment decide whether the outcome counts.
 * The first attempt uses the extraction component; if that fails, or the application it produced
 * is refused, the destination is emptied and ditto extracts the same file again. Failure causes
 * and fallback events are gathered in the caller's notes on the way. The remaining functions are
 * small helpers that work without the unpacking path.
 */
#include "ProductInstaller/Unarchiving/PIZip.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "ProductInstaller/Unarchiving/ApplicationAssessment.h"
#include "ProductInstaller/Unarchiving/ZipArchive.h"
#include "Support/FolderRemoval.h"

#include <charconv>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The cause of the component's failure; what it could not write lies beside the package.
PIFailureCause causeOfComponentFailure(const ZipArchive::Failure& failure, const fs::path& destination)
{
    // There is no default case; a kind without a case of its own falls through to the general
    // UnpackFailed below.
    switch (failure.kind) {
    case ZipArchive::Failure::Kind::NotAnArchive:
        return {PIFailureCause::Kind::NotAnArchive};
    case ZipArchive::Failure::Kind::Damaged:
        return {PIFailureCause::Kind::DamagedPackage};
    case ZipArchive::Failure::Kind::TooLarge:
        return {PIFailureCause::Kind::TooLarge};
    case ZipArchive::Failure::Kind::Write:
        return writeFailureCause(failure.systemError, destination.parent_path());
    }
    return {PIFailureCause::Kind::UnpackFailed};
}

// Empties the destination and lets ditto extract into it; the result is whether an
// application arrived and passes the assessment (the application is downloaded code the
// installer goes on to start, so what ditto unpacked is assessed like the first extraction).
// Unchanged when the destination cannot be emptied or made again.
bool extractAgainWithDitto(const fs::path& file, const fs::path& destination, bool result, UnarchiveNotes* notes)
{
    PIFailureCause* cause = causeOf(notes);
    // The first attempt's files must go before ditto runs, or leftovers could mix with its output
    // and be assessed along with it.
    std::error_code error = FolderRemoval::removeTree(destination);
    if (error) {
        return result;
    }
    fs::create_directories(destination, error);
    if (error) {
        return result;
    }
    // This overload runs ditto alone, so the call does not lead back into the fallback.
    if (!PIZip::unzipFile(file, destination, notes)) {
        return false;
    }
    const auto application = firstApplicationOfDirectoryAtPath(destination);
    if (!application) {
        noteFailureCause(cause, {PIFailureCause::Kind::NoApplication});
        return false;
    }
    if (auto refusal = ApplicationAssessment::assess(*application, notes)) {
        noteFailureCause(cause, *refusal);
        return false;
    }
    return true;
}

} // namespace

bool PIZip::unzipFile(const fs::path& file, const fs::path& destination, bool overwrite,
                      const UnarchiveProgressHandler& progress, const UnarchiveFileOutputHandler&,
                      UnarchiveNotes* notes)
{
    PIFailureCause* cause = causeOf(notes);
    bool result = false;
    // The callbacks write to locals by reference and result is read right after the call, so the
    // completion callback has to run before the call returns. Were it not called, result would
    // stay false and ditto would take over.
    ZipArchive::unzipFileAtPath(
        file, destination, overwrite, std::nullopt,
        [&](const std::string&, const ZipArchive::EntryInfo&, long entryNumber, long total) {
            // The test on total keeps the division from running on zero. Entry 3 of 12 reports 25.
            if (progress && total > 0) {
                progress(static_cast<double>(entryNumber) / static_cast<double>(total) * 100.0, 100.0);
            }
        },
        [&](const fs::path&, bool succeeded, const std::optional<ZipArchive::Failure>& failure) {
            if (progress) {
                progress(100.0, 100.0);
            }
            result = succeeded;
            if (failure) {
                noteFailureCause(cause, causeOfComponentFailure(*failure, destination));
            }
        });

    const auto application = firstApplicationOfDirectoryAtPath(destination);
    if (result) {
        // Success without an application is still success, with neither assessment nor ditto.
        if (!application) {
            return true;
        }
        auto refusal = ApplicationAssessment::assess(*application, notes);
        if (!refusal) {
            return true;
        }
        noteFailureCause(cause, *refusal);
        // A refused application is no result, even when ditto cannot be tried.
        result = false;
    }

    // The result passed in is false on both ways here, so a destination that cannot be emptied or
    // made again ends as a failure.
    result = extractAgainWithDitto(file, destination, result, notes);
    noteEvent(notes, result ? UnarchiveEvent::DittoFallbackSucceeded : UnarchiveEvent::DittoFallbackFailed);
    return result;
}

bool PIZip::unzipFile(const fs::path& file, const fs::path& destination, UnarchiveNotes* notes)
{
    const fs::path ditto = systemToolPath(SystemTool::Ditto);
    std::error_code error;
    if (!fs::exists(ditto, error)) {
        noteEvent(notes, UnarchiveEvent::DittoMissing);
        return false;
    }
    auto finished =
        runProcess(ditto, {"-V", "-x", "-k", "--sequesterRsrc", "--rsrc", file.string(), destination.string()});
    // Whether the process has a result is tested before its exit status is read.
    return finished && finished->exitStatus == 0;
}

bool PIZip::checkApplicationSecurity(const fs::path& application)
{
    // The assessment returns a refusal, so an empty value means passed. No notes are handed over,
    // so the reason does not reach the caller.
    return !ApplicationAssessment::assess(application);
}

std::optional<fs::path> PIZip::createUniqueTempFile(const std::string& name)
{
    // The leading "::" picks the free function; without it the name would find this member, which
    // would call itself endlessly.
    return ::createUniqueTempFile(name);
}

bool PIZip::changeFilePermissions(const fs::path& file, std::int64_t permissions)
{
    ::chmod(file.c_str(), static_cast<mode_t>(static_cast<std::uint16_t>(permissions)));
    struct stat status {};
    // The mode read back decides, not what chmod returned. The full value is compared with the
    // twelve permission bits, so one with higher bits set, such as 0100644, never matches and goes
    // on to the tool.
    if (::stat(file.c_str(), &status) == 0 && static_cast<std::int64_t>(status.st_mode & 07777) == permissions) {
        return true;
    }
    const fs::path chmod = systemToolPath(SystemTool::Chmod);
    std::error_code error;
    if (!fs::exists(chmod, error)) {
        return false;
    }
    char octal[32];
    // The value is written in base 8, so 493 becomes "755". A 64-bit number takes at most 22 octal
    // digits, which fit the buffer. No terminator is written, so the string is built from the end
    // pointer.
    auto converted = std::to_chars(octal, octal + sizeof octal, static_cast<std::uint64_t>(permissions), 8);
    auto finished = runProcess(chmod, {std::string(octal, converted.ptr), file.string()});
    return finished && finished->exitStatus == 0;
}
