#pragma once

#include "ProductInstaller/Desktop/PIDesktopFolders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The desktop's caches of entries and icons. The desktop finds a new entry or icon without
// them (it watches its folders), so their programs are run where they are installed, and
// neither their absence nor their failure matters.

// The folders those programs are looked for in: the system's own (never $PATH, which the
// environment could point anywhere, also when the installer runs for the administrator).
std::vector<std::filesystem::path> systemProgramFolders();

// The program's absolute path in the first of the folders that holds it, if any.
std::optional<std::filesystem::path> findProgram(const std::string& name,
                                                 const std::vector<std::filesystem::path>& folders);

// Runs update-desktop-database over the entries folder and gtk-update-icon-cache over the
// hicolor theme, each where there is such a folder and the program is installed.
void refreshDesktopCaches(const PIDesktopFolders& folders,
                          const std::vector<std::filesystem::path>& programFolders = systemProgramFolders());
