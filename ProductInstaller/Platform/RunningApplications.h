#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The applications running now. A process belongs to bundle B when its executable lies in
// B/Contents/MacOS; processes whose executable lies in no bundle are not applications.
struct RunningApplication {
    pid_t processIdentifier = 0;
    std::filesystem::path bundle;                // the bundle folder, B
    std::optional<std::string> bundleIdentifier; // CFBundleIdentifier of B, when it has one
};

// Every running application, in process-number order (the order processes were started in,
// until the numbers wrap). Processes whose executable cannot be read (those of other users)
// are left out.
std::vector<RunningApplication> runningApplications();

// The same, read from another folder laid out like /proc.
std::vector<RunningApplication> runningApplications(const std::filesystem::path& processFolder);
