/*
 * Turns a bundle path into a running, detached process, or into a LaunchFailure that says which
 * step stopped it. The steps go from the bundle to its executable, then to that file's type and
 * permission, and last to launchDetached. That call answers only true or false, so the checks
 * before it supply the more exact error numbers and texts.
 */
#include "ProductInstaller/Platform/ApplicationLauncher.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Bundle.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LaunchFailure failure(int code, const std::filesystem::path& bundle, const std::string& reason)
{
    return LaunchFailure{code, "The application \"" + bundle.filename().string() + "\" cannot be opened: " + reason};
}

} // namespace

std::optional<LaunchFailure> launchApplication(const std::filesystem::path& bundlePath,
                                               const std::vector<std::string>& arguments)
{
    auto bundle = Bundle::open(bundlePath);
    if (!bundle) {
        return failure(ENOENT, bundlePath, "there is no application at " + bundlePath.string());
    }
    auto executable = bundle->executablePath();
    if (!executable) {
        return failure(ENOEXEC, bundlePath, "its Info.plist names no executable (CFBundleExecutable)");
    }
    struct stat status {};
    if (::stat(executable->c_str(), &status) != 0) {
        // Saved first, because building the message may change errno.
        const int code = errno;
        return failure(code, bundlePath, executable->string() + ": " + std::strerror(code));
    }
    // A folder must be stopped here, since access with X_OK also accepts a searchable folder.
    if (!S_ISREG(status.st_mode)) {
        return failure(ENOEXEC, bundlePath, executable->string() + " is no file");
    }
    if (::access(executable->c_str(), X_OK) != 0) {
        const int code = errno;
        return failure(code, bundlePath, executable->string() + ": " + std::strerror(code));
    }
    if (!launchDetached(*executable, arguments)) {
        return failure(ENOEXEC, bundlePath, executable->string() + " could not be started");
    }
    return std::nullopt;
}
