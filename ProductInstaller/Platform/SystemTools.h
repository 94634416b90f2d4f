#pragma once

#include <filesystem>

// The system tools the installer starts, each by its absolute path. Tools that the desktop
// platform had and Linux lacks (ditto, spctl, hdiutil, pkgutil) are the project's stand-ins,
// installed in one folder: PI_TOOLS_DIR when set, else the folder the build put them in.
enum class SystemTool {
    Uname,
    Mkdir,
    Chmod,
    Chown,
    Copy,
    Move,
    Remove,
    Shell,
    Gunzip,
    Cpio,
    Ditto,
    Spctl,
    Hdiutil,
    Pkgutil,
};

std::filesystem::path systemToolPath(SystemTool tool);

// The folder of the stand-in tools.
std::filesystem::path standInToolsDirectory();
