/*
 * Starts the installed product and repeats failed attempts until one succeeds, the attempts run
 * out or a stop interrupts the wait between two of them. Each attempt works out its parameter
 * anew, tells the observers through the stage context when there is one, and reduces the
 * launcher's answer to a bool. A separate helper describes a file's attributes as text.
 */
#include "ProductInstaller/Installation/LaunchStage.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Configuration/PILaunchParams.h"
#include "ProductInstaller/Platform/ApplicationLauncher.h"
#include "ProductInstaller/Platform/Pause.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Counts the first attempt too: one before the loop and ten in it, with ten pauses of a second
// between them.
constexpr int launchAttempts = 11;
constexpr auto launchRetryDelay = 1000ms;

// The clipboard's text, when it starts with the configured keyword; else empty.
std::string clipboardParameter(const Bundle& configuration, const std::function<std::string()>& clipboardText)
{
    const std::string keyword = ClipboardKeyword(configuration).value_or("");
    // Every text starts with an empty keyword, so without this check any clipboard content would
    // be passed to the product.
    if (keyword.empty()) {
        return "";
    }
    const std::string text = clipboardText ? clipboardText() : std::string();
    return text.starts_with(keyword) ? text : "";
}

// One launch attempt.
bool run(const fs::path& application, const std::function<std::string()>& clipboardText, const StageContext& context)
{
    // A configured parameter wins, and the clipboard is then not read. As this runs per attempt,
    // text copied between two attempts can still be picked up.
    std::string parameter = PILaunchParams::jsonString(context.configuration).value_or("");
    if (parameter.empty()) {
        parameter = clipboardParameter(context.configuration, clipboardText);
    }
    if (parameter.empty()) {
        // The launcher gives back a failure or nothing, hence the negation.
        return !launchApplication(application);
    }
    context.tell(InstallationEvents::LaunchAttempted{parameter});
    auto failure = launchApplication(application, {parameter});
    if (failure) {
        context.tell(InstallationEvents::LaunchAttemptFailed{failure->code, failure->description});
    }
    return !failure;
}

} // namespace

LaunchResult launchProduct(const fs::path& application, const std::function<std::string()>& clipboardText,
                           const StageContext& context)
{
    bool launched = run(application, clipboardText, context);
    for (int attempt = 1; !launched && attempt < launchAttempts; ++attempt) {
        // The stop is looked at only in this pause: the first attempt is made regardless, and the
        // last one returns without waiting.
        if (!Pause::sleepFor(launchRetryDelay, context.stop)) {
            return LaunchResult::Stopped;
        }
        launched = run(application, clipboardText, context);
    }
    return launched ? LaunchResult::Launched : LaunchResult::NotLaunched;
}

std::string fileAttributesDescription(const fs::path& path)
{
    struct stat status {};
    // lstat describes a symbolic link itself, not what it points to.
    if (::lstat(path.c_str(), &status) != 0) {
        return "(null)";
    }
    const char* type = S_ISDIR(status.st_mode)   ? "NSFileTypeDirectory"
                       : S_ISLNK(status.st_mode) ? "NSFileTypeSymbolicLink"
                       : S_ISREG(status.st_mode) ? "NSFileTypeRegular"
                                                 : "NSFileTypeUnknown";
    char permissions[16];
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
    // a directory's mode 040755 becomes "755". At most four digits result, which the buffer holds.
    std::snprintf(permissions, sizeof permissions, "%o", status.st_mode & 07777);
    return std::string("{\n    NSFileGroupOwnerAccountID = ") + std::to_string(status.st_gid) +
           ";\n    NSFileModificationDate = " + std::to_string(status.st_mtime) +
           ";\n    NSFileOwnerAccountID = " + std::to_string(status.st_uid) +
           ";\n    NSFilePosixPermissions = " + permissions + ";\n    NSFileSize = " + std::to_string(status.st_size) +
           ";\n    NSFileType = " + type + ";\n}";
}
