#include "ProductInstaller/Unarchiving/DMG/PIDMGUnarchiver.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "ProductInstaller/Platform/Uuid.h"
#include "ProductInstaller/Unarchiving/ApplicationAssessment.h"
#include "Support/Log.h"
#include "Support/StandardFolders.h"
#include "Support/ToolExitStatus.h"
#include "Support/URL.h"
#include "Support/Utf8.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A mount point under the Volumes folder named by a fresh UUID that nothing uses yet.
fs::path freshMountPoint()
{
    const fs::path volumes = StandardFolders::volumes();
    std::error_code error;
    fs::create_directories(volumes, error);
    for (;;) {
        fs::path candidate = volumes / makeUpperCaseUuid();
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            return candidate;
        }
    }
}

void report(const UnarchiveProgressHandler& progress, double percentage)
{
    if (progress) {
        progress(percentage, 100.0);
    }
}

// Copies the readable top-level items of the mounted image into the destination; stops at
// the first copy that fails (and notes why).
void copyTopLevelItems(const fs::path& mountPoint, const fs::path& destination,
                       const UnarchiveProgressHandler& progress, PIFailureCause* cause)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(mountPoint, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path().filename());
    }
    if (error) {
        SystemLog::write("Couldn't enumerate contents of archive mounted at " + mountPoint.string() + ": " +
                         error.message());
        return;
    }
    const double count = static_cast<double>(entries.size());
    double copied = 0;
    for (const auto& entry : entries) {
        const fs::path source = mountPoint / entry;
        if (::access(source.c_str(), R_OK) != 0) {
            continue;
        }
        copied += 1;
        report(progress, 50.0 + 50.0 * copied / count);
        if (auto copyError = copyItem(source, destination / entry)) {
            noteFailureCause(cause, writeFailureCause(copyError.value(), destination.parent_path()));
            return;
        }
    }
    report(progress, 100.0);
}

// Why hdiutil could not attach the image, as far as its exit status tells.
PIFailureCause attachFailureCause(const std::optional<ProcessResult>& attached, const fs::path& mountPoint)
{
    const int status = attached ? attached->exitStatus : -1;
    if (status == ToolExitStatus::notAnArchive) {
        return {PIFailureCause::Kind::NotAnArchive};
    }
    if (status == ToolExitStatus::noSpace) {
        return {PIFailureCause::Kind::NoSpace, mountPoint.parent_path()};
    }
    return {PIFailureCause::Kind::UnpackFailed};
}

} // namespace

bool PIDMGUnarchiver::unarchiveFile(const fs::path& file, const fs::path& destination,
                                    const UnarchiveProgressHandler& progress, const UnarchiveFileOutputHandler&,
                                    UnarchiveNotes* notes)
{
    PIFailureCause* cause = causeOf(notes);
    const fs::path mountPoint = freshMountPoint();
    const fs::path hdiutil = systemToolPath(SystemTool::Hdiutil);

    ProcessOptions options;
    options.workingDirectory = "/";
    // Accepts a licence agreement that the image may show.
    options.standardInput = "yes\n";
    options.captureStandardOutput = true;
    report(progress, 12.5);
    auto attached =
        runProcess(hdiutil, {"attach", file.string(), "-mountpoint", mountPoint.string(), "-nobrowse", "-noautoopen"},
                   options);
    report(progress, 50.0);

    if (!attached || attached->exitStatus != 0) {
        const long status = attached ? attached->exitStatus : -1;
        // The output as text; "(null)" when there was none or it is no UTF-8.
        const bool readable = attached && !attached->standardOutput.empty() && isValidUtf8(attached->standardOutput);
        const std::string output = readable ? attached->standardOutput : std::string("(null)");
        SystemLog::write("hdiutil failed with code: " + std::to_string(status) + " data: <<" + output + ">>");
        SystemLog::write("Can't mount DMG " + URL::fileURL(file).absoluteString());
        noteFailureCause(cause, attachFailureCause(attached, mountPoint));
        return false;
    }

    copyTopLevelItems(mountPoint, destination, progress, cause);

    launchDetached(hdiutil, {"detach", mountPoint.string(), "-force"});
    // What arrived is judged like any unpacked application (a half-copied one is refused).
    if (auto application = firstApplicationOfDirectoryAtPath(destination)) {
        if (auto refusal = ApplicationAssessment::assess(*application, notes)) {
            noteFailureCause(cause, *refusal);
            return false;
        }
    }
    return true;
}
