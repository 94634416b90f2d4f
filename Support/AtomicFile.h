#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and writes. A write goes to a side file in the same folder that then
// replaces the target in one rename, so readers see either the old or the new contents.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Returns an empty text on success, else a description of what failed, and gives the system
// error number of that failure (0 on success) to `systemError` when one is passed. The side file
// is made with the final mode (the one asked for, less the process's umask, as for any new
// file), so a file meant for its owner alone is never readable by others, not even for a moment.
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644,
                                int* systemError = nullptr);
// The same for a file that must not exist yet: an existing one (a link included) is left as it
// is and reported ("File exists", EEXIST), and the new file appears whole or not at all.
std::string writeNewFile(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644,
                         int* systemError = nullptr);
