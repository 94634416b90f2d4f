#include "ProductInstaller/Desktop/PIDesktopCaches.h"

#include "ProductInstaller/Platform/ChildProcess.h"

#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// Runs the program quietly and waits for it; what it answers is of no concern.
void runQuietly(const std::string& name, const std::vector<std::string>& arguments,
                const std::vector<fs::path>& programFolders)
{
    if (auto program = findProgram(name, programFolders)) {
        ProcessOptions options;
        options.captureStandardOutput = true;
        options.discardStandardError = true;
        runProcess(*program, arguments, options);
    }
}

} // namespace

std::vector<fs::path> systemProgramFolders()
{
    return {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
}

std::optional<fs::path> findProgram(const std::string& name, const std::vector<fs::path>& folders)
{
    for (const auto& folder : folders) {
        const fs::path program = folder / name;
        std::error_code error;
        if (program.is_absolute() && fs::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0) {
            return program;
        }
    }
    return std::nullopt;
}

void refreshDesktopCaches(const PIDesktopFolders& folders, const std::vector<fs::path>& programFolders)
{
    if (isFolder(folders.entries)) {
        runQuietly("update-desktop-database", {"-q", folders.entries.string()}, programFolders);
    }
    if (isFolder(folders.hicolor())) {
        // The user's own hicolor folder has no index of the theme (the system's serves for
        // both); --ignore-theme-index makes the cache all the same, --force also within the
        // second of an earlier one.
        runQuietly("gtk-update-icon-cache", {"--quiet", "--force", "--ignore-theme-index", folders.hicolor().string()},
                   programFolders);
    }
}
