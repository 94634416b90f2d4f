#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where the desktop finds an installed product: its desktop entry "<identifier>.desktop" in an
// applications folder, and its icon "<identifier>.png" (or ".svg") in the hicolor icon theme.
// A product installed for everyone has them in the system data folder, one installed for its
// user in the user's own data folder.

enum class PIDesktopScope {
    User,
    System,
};

struct PIDesktopFolders {
    std::filesystem::path entries; // the applications folder of desktop entries
    std::filesystem::path icons;   // the folder of icon themes

    std::filesystem::path hicolor() const { return icons / "hicolor"; }
    std::filesystem::path entryFile(const std::string& identifier) const { return entries / (identifier + ".desktop"); }
    // The theme folder for icons of a size ("256x256", "512x512@2", "scalable").
    std::filesystem::path iconFolder(const std::string& sizeFolder) const { return hicolor() / sizeFolder / "apps"; }
};

PIDesktopFolders desktopFolders(PIDesktopScope scope);

// A copy in the system-wide applications folder is everyone's; any other copy (in the user's
// applications folder or a folder the user chose) is its user's.
PIDesktopScope desktopScopeOfCopy(const std::filesystem::path& installedCopy);

// Whether a bundle identifier may name a desktop entry and an icon: letters, digits, ".", "-"
// and "_" only, not starting with "." or "-" (a file name of its own, never a path, and the
// form desktop file identifiers take).
bool isDesktopIdentifier(std::string_view identifier);

// The icon files of the identifier in the folders' hicolor theme, in every size.
std::vector<std::filesystem::path> installedIcons(const PIDesktopFolders& folders, const std::string& identifier);
