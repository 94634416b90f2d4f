#include "ProductInstaller/Platform/SystemTools.h"

#include <cstdlib>

#ifndef PI_DEFAULT_TOOLS_DIR
#error "PI_DEFAULT_TOOLS_DIR names the folder of the stand-in tools"
#endif

std::filesystem::path standInToolsDirectory()
{
    if (const char* folder = std::getenv("PI_TOOLS_DIR"); folder != nullptr && folder[0] == '/') {
        return folder;
    }
    return PI_DEFAULT_TOOLS_DIR;
}

std::filesystem::path systemToolPath(SystemTool tool)
{
    switch (tool) {
    case SystemTool::Uname:
        return "/usr/bin/uname";
    case SystemTool::Mkdir:
        return "/bin/mkdir";
    case SystemTool::Chmod:
        return "/bin/chmod";
    case SystemTool::Chown:
        return "/bin/chown";
    case SystemTool::Copy:
        return "/bin/cp";
    case SystemTool::Move:
        return "/bin/mv";
    case SystemTool::Remove:
        return "/bin/rm";
    case SystemTool::Shell:
        return "/bin/sh";
    case SystemTool::Gunzip:
        return "/bin/gunzip";
    case SystemTool::Cpio:
        // libarchive's cpio, which like the original platform's recognises a compressed
        // archive by itself.
        return "/usr/bin/bsdcpio";
    case SystemTool::Ditto:
        return standInToolsDirectory() / "ditto";
    case SystemTool::Spctl:
        return standInToolsDirectory() / "spctl";
    case SystemTool::Hdiutil:
        return standInToolsDirectory() / "hdiutil";
    case SystemTool::Pkgutil:
        return standInToolsDirectory() / "pkgutil";
    }
    return {};
}
