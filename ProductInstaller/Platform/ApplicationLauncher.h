#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Why an application could not be started: a system error number and a readable text.
struct LaunchFailure {
    int code = 0;
    std::string description;
};

// Starts the application of a bundle: B/Contents/MacOS/<CFBundleExecutable>, in a session of
// its own and not waited for, with exactly the given arguments (none is none: no file or
// address is added). None when it was started; else why not.
std::optional<LaunchFailure> launchApplication(const std::filesystem::path& bundle,
                                               const std::vector<std::string>& arguments = {});
