#include "ProductInstaller/Unarchiving/PKG/PIPKGUnarchiver.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "ProductInstaller/Platform/Uuid.h"
#include "ProductInstaller/Unarchiving/ApplicationAssessment.h"
#include "ProductInstaller/Unarchiving/PKG/PayloadInspection.h"
#include "Support/FileNames.h"
#include "Support/FolderRemoval.h"
#include "Support/Log.h"
#include "Support/PathContainment.h"
#include "Support/StandardFolders.h"
#include "Support/ToolExitStatus.h"
#include "Support/URL.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

bool existsAt(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The first entry met walking the folder depth-first (links not followed, hidden entries and
// what they hold skipped) that the predicate accepts.
template <typename Predicate> std::optional<fs::path> firstVisibleEntry(const fs::path& folder, Predicate accepts)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isHidden(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        if (accepts(it->path())) {
            return it->path();
        }
    }
    return std::nullopt;
}

// The bytes the regular files in the folder and below take on the disk (what a write that
// failed half-way left counts as written, not at the size it was given).
std::uint64_t bytesWithin(const fs::path& folder)
{
    std::uint64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            bytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
        }
    }
    return bytes;
}

// Whether the folder's disk has less room left than the rest of a payload of that size needs.
bool lacksRoomFor(const fs::path& folder, std::uint64_t payloadBytes)
{
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0) {
        return false;
    }
    const std::uint64_t available = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    const std::uint64_t written = bytesWithin(folder);
    return written < payloadBytes && available < payloadBytes - written;
}

void report(const UnarchiveProgressHandler& progress, double percentage)
{
    if (progress) {
        progress(percentage, 100.0);
    }
}

// The pipeline's paths arrive as positional parameters ("$1" the payload, "$2" cpio, "$3"
// gunzip), so that no character in them can change what the shell runs. cpio runs in the
// target folder; it extracts securely by default (no absolute names, no "..", nothing through
// links) and, whoever runs it, never hands the files to the owners the payload names.
constexpr const char* plainPayloadScript = "\"$2\" -idm --no-preserve-owner < \"$1\" 2>/dev/null";
constexpr const char* gzipPayloadScript = "\"$3\" -c -- \"$1\" | \"$2\" -idm --no-preserve-owner 2>/dev/null";

} // namespace

bool PIPKGUnarchiver::unarchiveFile(const fs::path& file, const fs::path& destination,
                                    const UnarchiveProgressHandler& progress,
                                    const UnarchiveFileOutputHandler& fileOutputHandle, UnarchiveNotes* notes)
{
    PIFailureCause* cause = causeOf(notes);
    const auto workFolder = createUniqueTempDirectory(cause);
    if (!workFolder) {
        SystemLog::write("Failed to create temp directory for PKG extraction");
        return false;
    }
    auto fail = [&](const std::string& line, PIFailureCause why) {
        SystemLog::write(line);
        FolderRemoval::removeTree(*workFolder);
        noteFailureCause(cause, std::move(why));
        return false;
    };

    report(progress, 5);
    if (!expandPKG(file, *workFolder, cause)) {
        return fail("Failed to expand PKG file: " + URL::fileURL(file).absoluteString(),
                    {PIFailureCause::Kind::UnpackFailed});
    }
    report(progress, 40);

    const auto payload = findPayloadInExpandedPKG(*workFolder);
    if (!payload) {
        return fail("Failed to find Payload in expanded PKG", {PIFailureCause::Kind::DamagedPackage});
    }
    report(progress, 50);

    const fs::path extracted = *workFolder / "PayloadExtracted";
    std::error_code error;
    fs::create_directories(extracted, error);
    if (error) {
        return fail("Failed to create payload extract directory: " + error.message(),
                    writeFailureCause(error.value(), workFolder->parent_path()));
    }
    PIFailureCause payloadCause;
    const bool payloadExtracted = extractPayload(*payload, extracted, &payloadCause);
    if (payloadCause.kind == PIFailureCause::Kind::NoSpace) {
        // The work folder goes; the folder it lay in is the one the user can make room in.
        noteFailureCause(cause, {PIFailureCause::Kind::NoSpace, workFolder->parent_path()});
    }
    if (!payloadExtracted) {
        return fail("Failed to extract Payload", {PIFailureCause::Kind::DamagedPackage});
    }
    report(progress, 75);

    const auto application = findApplicationInDirectory(extracted);
    if (!application) {
        return fail("No application found in extracted Payload", {PIFailureCause::Kind::NoApplication});
    }
    const fs::path target = destination / application->filename();
    if (auto removeError = FolderRemoval::removeTree(target)) {
        return fail("Failed to copy application to destination: " + removeError.message(),
                    writeFailureCause(removeError.value(), destination.parent_path()));
    }
    if (auto copyError = copyItem(*application, target)) {
        return fail("Failed to copy application to destination: " + copyError.message(),
                    writeFailureCause(copyError.value(), destination.parent_path()));
    }
    if (auto refusal = ApplicationAssessment::assess(target, notes)) {
        return fail("Application in the PKG refused: " + target.string(), *refusal);
    }

    report(progress, 95);
    if (fileOutputHandle) {
        fileOutputHandle(target);
    }
    FolderRemoval::removeTree(*workFolder);
    report(progress, 100);
    return true;
}

std::optional<fs::path> PIPKGUnarchiver::createUniqueTempDirectory(PIFailureCause* cause)
{
    const fs::path folder = StandardFolders::temporary();
    std::error_code error;
    fs::create_directories(folder, error);
    for (;;) {
        const fs::path candidate = folder / ("PKGExtract_" + makeUpperCaseUuid());
        if (existsAt(candidate)) {
            continue;
        }
        // Made here or not at all: a folder someone else made meanwhile is never taken.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            return candidate;
        }
        if (errno != EEXIST) {
            const int systemError = errno;
            SystemLog::write("Failed to create temp directory: " +
                             std::error_code(systemError, std::generic_category()).message());
            noteFailureCause(cause, writeFailureCause(systemError, folder));
            return std::nullopt;
        }
    }
}

bool PIPKGUnarchiver::expandPKG(const fs::path& package, const fs::path& workFolder, PIFailureCause* cause)
{
    const fs::path pkgutil = systemToolPath(SystemTool::Pkgutil);
    std::error_code error;
    if (!fs::exists(pkgutil, error)) {
        SystemLog::write("pkgutil not found at /usr/sbin/pkgutil");
        return false;
    }
    ProcessOptions options;
    options.captureStandardOutput = true;
    options.discardStandardError = true;
    auto finished = runProcess(pkgutil, {"--expand", package.string(), (workFolder / "expanded").string()}, options);
    const int status = finished ? finished->exitStatus : -1;
    if (status == ToolExitStatus::notAnArchive) {
        noteFailureCause(cause, {PIFailureCause::Kind::NotAnArchive});
    } else if (status == ToolExitStatus::noSpace) {
        noteFailureCause(cause, {PIFailureCause::Kind::NoSpace, workFolder.parent_path()});
    }
    return status == 0;
}

std::optional<fs::path> PIPKGUnarchiver::findPayloadInExpandedPKG(const fs::path& workFolder)
{
    const fs::path expanded = workFolder / "expanded";
    if (auto payload = firstVisibleEntry(expanded, [](const fs::path& path) {
            const std::string name = path.filename().string();
            return name == "Payload" || name == "Payload.gz";
        })) {
        return payload;
    }
    std::error_code error;
    for (fs::directory_iterator it(expanded, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (isHidden(it->path()) || !it->is_directory(kindError)) {
            continue;
        }
        for (const char* name : {"Payload", "Payload.gz"}) {
            if (existsAt(it->path() / name)) {
                return it->path() / name;
            }
        }
    }
    return std::nullopt;
}

bool PIPKGUnarchiver::extractPayload(const fs::path& payload, const fs::path& target, PIFailureCause* cause)
{
    // A package may name a pipe or a device (through a link) as its payload; reading such a
    // thing could wait for ever, so only a regular file is read.
    std::error_code kindError;
    if (!fs::is_regular_file(payload, kindError)) {
        return false;
    }
    const PayloadInspection inspection = inspectPayload(payload);
    if (inspection.climbingEntry) {
        SystemLog::write("Payload entry outside the extraction folder: " + *inspection.climbingEntry);
        return false;
    }
    if (inspection.oversized) {
        SystemLog::write("Payload refused: " + *inspection.oversized);
        return false;
    }
    if (!inspection.readable) {
        return false;
    }
    const bool gzip = fileExtension(payload.filename().string()) == "gz";
    ProcessOptions options;
    options.workingDirectory = target;
    auto finished = runProcess(systemToolPath(SystemTool::Shell),
                               {"-c", gzip ? gzipPayloadScript : plainPayloadScript, "sh", payload.string(),
                                systemToolPath(SystemTool::Cpio).string(), systemToolPath(SystemTool::Gunzip).string()},
                               options);
    // cpio tells no reason; a pipeline that failed where the rest of the payload has no room
    // failed for the full disk (whether or not something arrived).
    if ((!finished || finished->exitStatus != 0) && lacksRoomFor(target, inspection.announcedBytes)) {
        noteFailureCause(cause, {PIFailureCause::Kind::NoSpace, target});
    }
    std::error_code error;
    return !fs::is_empty(target, error) && !error;
}

std::optional<fs::path> PIPKGUnarchiver::findApplicationInDirectory(const fs::path& folder)
{
    // An application reached through the payload's own links counts only when it lies in
    // what was unpacked.
    auto inside = [&folder](const std::optional<fs::path>& application) {
        return application && liesWithin(*application, folder);
    };
    if (auto application = firstApplicationOfDirectoryAtPath(folder); inside(application)) {
        return application;
    }
    if (auto application = firstVisibleEntry(folder, isApplicationBundle); inside(application)) {
        return application;
    }
    for (const char* place : {"Applications", "usr/local/Applications", "Library/Application Support"}) {
        if (existsAt(folder / place)) {
            if (auto application = firstApplicationOfDirectoryAtPath(folder / place); inside(application)) {
                return application;
            }
        }
    }
    return std::nullopt;
}
