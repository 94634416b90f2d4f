#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The crash reporter: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) makes the
// process write a crash marker with the signal and a backtrace into a folder, and then end
// with that signal as it would have without the reporter. A later run finds the markers,
// reports each crash and removes its marker.
namespace PICrashReporter {

// Installs the handler for the rest of the process (once; later calls change nothing) and
// returns the markers of earlier runs found in the folder, oldest first. The handler itself
// only does work that is safe in a signal handler: everything it needs is prepared here.
std::vector<std::filesystem::path> install(const std::filesystem::path& folder);

// The markers lying in the folder, oldest first ("CrashMarker-*.txt").
std::vector<std::filesystem::path> markers(const std::filesystem::path& folder);

// The marker this process writes when it crashes (none before `install`).
std::optional<std::filesystem::path> ownMarker();

} // namespace PICrashReporter
