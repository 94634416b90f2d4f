#pragma once

#include <filesystem>

// The system tools the installer starts, each by its absolute path. Tools that the desktop
// platform had and Linux lacks (ditto, spctl, hdiutil, pkgutil), and cpio, which a minimal
// Linux system lacks, are the project's stand-ins,
// which travel inside the installer bundle: Contents/Helpers of the bundle this process was
// started from, or the folder PI_TOOLS_DIR names (tests). Outside a bundle and without
// PI_TOOLS_DIR they do not exist (an empty path), and are reported as missing.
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

// The folder of the stand-in tools; empty when there is none.
std::filesystem::path standInToolsDirectory();
