#include "ProductInstaller/Desktop/PIDesktopEntry.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Desktop/PIDesktopEntryFormat.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "Support/FileNames.h"

#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The desktop's main categories for the application categories a bundle may declare
// ("public.app-category.…").
struct CategoryRow {
    std::string_view applicationCategory;
    std::string_view categories;
};
constexpr CategoryRow categoryTable[] = {
    {"business", "Office;"},
    {"developer-tools", "Development;"},
    {"education", "Education;"},
    {"finance", "Office;Finance;"},
    {"games", "Game;"},
    {"graphics-design", "Graphics;"},
    {"music", "AudioVideo;Audio;"},
    {"news", "Network;News;"},
    {"photography", "Graphics;Photography;"},
    {"productivity", "Office;"},
    {"social-networking", "Network;"},
    {"utilities", "Utility;"},
    {"video", "AudioVideo;Video;"},
};

std::string categoriesOf(const Bundle& bundle)
{
    constexpr std::string_view prefix = "public.app-category.";
    const std::string declared = bundle.stringForInfoDictionaryKey("LSApplicationCategoryType").value_or("");
    if (declared.starts_with(prefix)) {
        const std::string_view category = std::string_view(declared).substr(prefix.size());
        if (category.ends_with("-games")) {
            return "Game;";
        }
        for (const auto& row : categoryTable) {
            if (row.applicationCategory == category) {
                return std::string(row.categories);
            }
        }
    }
    return "Utility;";
}

// A name the desktop can show: one line, without control characters.
std::string displayable(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
    return shown;
}

std::string nameOf(const Bundle& bundle)
{
    for (const auto& name : {bundleDisplayName(bundle), bundleName(bundle)}) {
        if (name && !displayable(*name).empty()) {
            return displayable(*name);
        }
    }
    return displayable(fileNameWithoutExtension(bundle.bundlePath().filename().string()));
}

// The command line that starts the executable. A path with a "%" in it is handed to the shell
// as its $0: GLib, which most desktops launch entries with, checks that the program an Exec
// value names exists before it reads "%%" as "%", and so would take such an entry for broken.
std::string execOf(const fs::path& executable)
{
    const std::string path = executable.string();
    if (path.find('%') == std::string::npos) {
        return desktopExecArgument(path);
    }
    return desktopExecArgument(systemToolPath(SystemTool::Shell).string()) + " -c " +
           desktopExecArgument("exec \"$0\"") + " " + desktopExecArgument(path);
}

} // namespace

std::string PIDesktopEntry::text() const
{
    PIDesktopEntryKeys keys = {
        {"Type", "Application"}, {"Version", "1.4"}, {"Name", name}, {"Exec", exec}, {"TryExec", tryExec},
    };
    if (icon) {
        keys.emplace_back("Icon", *icon);
    }
    keys.emplace_back("Categories", categories);
    keys.emplace_back("StartupWMClass", startupWMClass);
    keys.emplace_back("Terminal", "false");
    return desktopEntryText(keys);
}

PIDesktopEntryMaking desktopEntryForCopy(const Bundle& copy, const std::optional<std::string>& iconName)
{
    const auto executable = copy.executablePath();
    if (!executable) {
        return {std::nullopt, "the application's Info.plist names no executable (CFBundleExecutable)"};
    }
    if (::access(executable->c_str(), X_OK) != 0) {
        return {std::nullopt, "the application's executable " + executable->string() + " cannot be started"};
    }
    PIDesktopEntry entry;
    entry.name = nameOf(copy);
    entry.exec = execOf(*executable);
    entry.tryExec = executable->string();
    entry.icon = iconName;
    entry.categories = categoriesOf(copy);
    entry.startupWMClass = displayable(executable->filename().string());
    return {std::move(entry), ""};
}
