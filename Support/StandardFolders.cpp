/*
 * Works out each desktop folder afresh from the environment on every call; nothing is cached, and
 * no folder is created or checked for existence. absoluteVariable filters the overrides, and the
 * other functions fall back on fixed paths or build on one another, so changing HOME also moves
 * the folders that are derived from it.
 */
#include "Support/StandardFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace StandardFolders {
namespace {

// An environment value that names an absolute folder; relative values are ignored, as the
// XDG rules ask.
const char* absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value fails this test too, since its first character is the terminator, so it
    // counts as unset.
    if (value == nullptr || value[0] != '/') {
        return nullptr;
    }
    return value;
}

} // namespace

std::filesystem::path home()
{
    if (const char* value = absoluteVariable("HOME")) {
        return value;
    }
    // Reached when HOME is unset or relative. The entry lives in storage that getpwuid may reuse,
    // so returning a path copies the folder name out.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path configuration()
{
    if (const char* value = absoluteVariable("XDG_CONFIG_HOME")) {
        return value;
    }
    return home() / ".config";
}

std::filesystem::path applicationSupport()
{
    if (const char* value = absoluteVariable("XDG_DATA_HOME")) {
        return value;
    }
    return home() / ".local" / "share";
}

std::filesystem::path state()
{
    if (const char* value = absoluteVariable("XDG_STATE_HOME")) {
        return value;
    }
    return home() / ".local" / "state";
}

std::filesystem::path temporary()
{
    if (const char* value = absoluteVariable("TMPDIR")) {
        return value;
    }
    return "/tmp";
}

std::filesystem::path systemApplications()
{
    if (const char* value = absoluteVariable("PI_SYSTEM_APPLICATIONS_DIR")) {
        return value;
    }
    return "/opt";
}

std::filesystem::path userApplications()
{
    return home() / "Applications";
}

std::filesystem::path volumes()
{
    if (const char* value = absoluteVariable("XDG_RUNTIME_DIR")) {
        return std::filesystem::path(value) / "Volumes";
    }
    return temporary() / "Volumes";
}

std::filesystem::path systemData()
{
    if (const char* value = absoluteVariable("PI_SYSTEM_DATA_DIR")) {
        return value;
    }
    return "/usr/local/share";
}

// Has no variable of its own: with XDG_DATA_HOME set to /data it gives /data/applications.
std::filesystem::path userDesktopEntries()
{
    return applicationSupport() / "applications";
}

std::filesystem::path systemDesktopEntries()
{
    return systemData() / "applications";
}

std::filesystem::path userIcons()
{
    return applicationSupport() / "icons";
}

std::filesystem::path systemIcons()
{
    return systemData() / "icons";
}

} // namespace StandardFolders
