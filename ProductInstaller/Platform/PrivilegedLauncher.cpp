/*
 * Chooses the launcher from the environment and runs a tool through it by placing the tool's path
 * ahead of its arguments.
 */
#include "ProductInstaller/Platform/PrivilegedLauncher.h"

#include "Support/Log.h"

#include <cstdlib>

std::filesystem::path privilegedLauncher()
{
    const char* setting = std::getenv("PI_PRIVILEGED_LAUNCHER");
    if (setting == nullptr || setting[0] == '\0') {
        return "/usr/bin/pkexec";
    }
    std::filesystem::path launcher = setting;
    if (!launcher.is_absolute()) {
        // A relative setting gives an empty path instead of falling back to pkexec, and the caller
        // then runs nothing.
        return {};
    }
    return launcher;
}

std::optional<ProcessResult> runWithAdministratorRights(const std::filesystem::path& tool,
                                                        const std::vector<std::string>& arguments)
{
    const std::filesystem::path launcher = privilegedLauncher();
    if (launcher.empty()) {
        SystemLog::write("PI_PRIVILEGED_LAUNCHER is no absolute path; nothing was run with administrator rights");
        return std::nullopt;
    }
    if (!tool.is_absolute()) {
        return std::nullopt;
    }
    std::vector<std::string> launcherArguments;
    launcherArguments.reserve(arguments.size() + 1);
    // The launcher expects the program first: /bin/mkdir with "-p", "/opt/x" is passed as
    // "/bin/mkdir", "-p", "/opt/x".
    launcherArguments.push_back(tool.string());
    launcherArguments.insert(launcherArguments.end(), arguments.begin(), arguments.end());
    auto result = runProcess(launcher, launcherArguments);
    if (!result) {
        SystemLog::writef("%s could not be started", launcher.c_str());
    }
    return result;
}
