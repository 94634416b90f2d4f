#pragma once

#include <filesystem>
#include <string>

// The running operating system's version, from VERSION_ID of os-release ("12" reads as
// 12.0.0), and its readable name (PRETTY_NAME).
struct OperatingSystemVersion {
    long majorVersion = 0;
    long minorVersion = 0;
    long patchVersion = 0;

    // "%ld.%ld.%ld"
    std::string dottedText() const;
};

OperatingSystemVersion operatingSystemVersion(const std::filesystem::path& osRelease = "/etc/os-release");
std::string operatingSystemVersionString(const std::filesystem::path& osRelease = "/etc/os-release");
