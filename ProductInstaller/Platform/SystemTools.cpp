#include "ProductInstaller/Platform/SystemTools.h"

#include "Support/Bundle.h"

#include <cstdlib>

std::filesystem::path standInToolsDirectory()
{
    if (const char* folder = std::getenv("PI_TOOLS_DIR"); folder != nullptr && folder[0] == '/') {
        return folder;
    }
    const Bundle& bundle = Bundle::main();
    if (bundle.isEmpty()) {
        return {};
    }
    return bundle.contentsPath() / "Helpers";
}

namespace {

// A stand-in tool's path; empty (a tool that does not exist) outside a bundle.
std::filesystem::path standInTool(const char* name)
{
    const auto folder = standInToolsDirectory();
    return folder.empty() ? std::filesystem::path() : folder / name;
}

} // namespace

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
        // Like the original platform's, it recognises a compressed archive by itself. A
        // minimal system has no cpio: the stand-in travels with the other tools.
        return standInTool("cpio");
    case SystemTool::Ditto:
        return standInTool("ditto");
    case SystemTool::Spctl:
        return standInTool("spctl");
    case SystemTool::Hdiutil:
        return standInTool("hdiutil");
    case SystemTool::Pkgutil:
        return standInTool("pkgutil");
    }
    return {};
}
