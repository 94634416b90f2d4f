#include "ProductInstaller/Unarchiving/PIZip.h"

#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Extensions/BundleExtensions.h"
#include "ProductInstaller/Extensions/FileManagerExtensions.h"
#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "ProductInstaller/Unarchiving/ZipArchive.h"
#include "Support/AtomicFile.h"
#include "Support/Utf8.h"
#include "Support/FolderRemoval.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* unzipEvent = "Unzip";
constexpr const char* assessmentOutputName = "com.Installer.TempFile";
// Every system this installer runs on counts as one that requires notarization.
constexpr const char* requiredAssessmentSource = "Notarized Developer ID";

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Empties the destination and lets ditto extract into it; the result is whether an
// application arrived and passes the assessment (the application is downloaded code the
// installer goes on to start, so what ditto unpacked is assessed like the first extraction).
// Unchanged when the destination cannot be emptied or made again.
bool extractAgainWithDitto(const fs::path& file, const fs::path& destination, bool result)
{
    std::error_code error = FolderRemoval::removeTree(destination);
    if (error) {
        return result;
    }
    fs::create_directories(destination, error);
    if (error) {
        return result;
    }
    result = PIZip::unzipFile(file, destination);
    if (result) {
        const auto application = firstApplicationOfDirectoryAtPath(destination);
        result = application && PIZip::checkApplicationSecurity(*application);
    }
    return result;
}

} // namespace

bool PIZip::unzipFile(const fs::path& file, const fs::path& destination, bool overwrite,
                      const UnarchiveProgressHandler& progress, const UnarchiveFileOutputHandler&)
{
    bool result = false;
    ZipArchive::unzipFileAtPath(
        file, destination, overwrite, std::nullopt,
        [&](const std::string&, const ZipArchive::EntryInfo&, long entryNumber, long total) {
            if (progress && total > 0) {
                progress(static_cast<double>(entryNumber) / static_cast<double>(total) * 100.0, 100.0);
            }
        },
        [&](const fs::path&, bool succeeded, const std::optional<std::string>&) {
            if (progress) {
                progress(100.0, 100.0);
            }
            result = succeeded;
        });

    const auto application = firstApplicationOfDirectoryAtPath(destination);
    if (result) {
        if (!application) {
            return true;
        }
        if (checkApplicationSecurity(*application)) {
            return true;
        }
    }

    result = extractAgainWithDitto(file, destination, result);
    const auto packageURL = installPackageURL();
    PIGoogleReporter::shared().event(unzipEvent, "切换ditto命令解压",
                                     packageURL ? std::optional<std::string>(packageURL->path()) : std::nullopt,
                                     PIGoogleReporter::Parameters{{"Result", result ? "Succeed" : "Failed"}});
    return result;
}

bool PIZip::unzipFile(const fs::path& file, const fs::path& destination)
{
    const fs::path ditto = systemToolPath(SystemTool::Ditto);
    std::error_code error;
    if (!fs::exists(ditto, error)) {
        PIGoogleReporter::shared().event(unzipEvent, "/usr/bin/ditto文件不存在", std::nullopt);
        return false;
    }
    auto finished = runProcess(ditto, {"-V", "-x", "-k", "--sequesterRsrc", "--rsrc", file.string(), destination.string()});
    return finished && finished->exitStatus == 0;
}

bool PIZip::checkApplicationSecurity(const fs::path& application)
{
    // The assessment would follow a link to whatever signed application it leads to.
    std::error_code kindError;
    const fs::path bundle = application.filename().empty() ? application.parent_path() : application;
    if (fs::symlink_status(bundle, kindError).type() != fs::file_type::directory) {
        return false;
    }
    const fs::path spctl = systemToolPath(SystemTool::Spctl);
    std::error_code error;
    if (!fs::exists(spctl, error)) {
        PIGoogleReporter::shared().event(unzipEvent, "/usr/sbin/spctl文件不存在", std::nullopt);
        return false;
    }
    const auto outputFile = createUniqueTempFile(assessmentOutputName);
    if (!outputFile) {
        return false;
    }
    ProcessOptions options;
    options.outputFile = *outputFile;
    auto finished = runProcess(spctl, {"-a", "-v", application.string()}, options);
    const std::string output = readWholeFile(*outputFile).value_or(std::string());
    fs::remove(*outputFile, error);
    if (!finished || finished->exitStatus != 0 || !isValidUtf8(output)) {
        return false;
    }
    const std::string text = lowerCased(output);
    if (text.find("accepted") == std::string::npos) {
        return false;
    }
    return text.find(lowerCased(requiredAssessmentSource)) != std::string::npos;
}

std::optional<fs::path> PIZip::createUniqueTempFile(const std::string& name)
{
    return ::createUniqueTempFile(name);
}

bool PIZip::changeFilePermissions(const fs::path& file, std::int64_t permissions)
{
    ::chmod(file.c_str(), static_cast<mode_t>(static_cast<std::uint16_t>(permissions)));
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0 && static_cast<std::int64_t>(status.st_mode & 07777) == permissions) {
        return true;
    }
    const fs::path chmod = systemToolPath(SystemTool::Chmod);
    std::error_code error;
    if (!fs::exists(chmod, error)) {
        return false;
    }
    char octal[32];
    auto converted = std::to_chars(octal, octal + sizeof octal, static_cast<std::uint64_t>(permissions), 8);
    auto finished = runProcess(chmod, {std::string(octal, converted.ptr), file.string()});
    return finished && finished->exitStatus == 0;
}
