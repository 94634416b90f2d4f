#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Names for new files and folders that take nothing already there: "report.zip", then
// "report (1).zip", "report (2).zip", …

// A path in `directory` that does not exist yet; creates nothing. None when the name is
// empty or the folder does not exist.
std::optional<std::filesystem::path> generateUniqueURL(const std::string& name, const std::filesystem::path& directory);

// Creates a new folder "name", else "name (1)", "name (2)", … in `parent` and returns its
// path. None (and one log line) when the name is empty, the parent is no folder or the
// folder cannot be created.
std::optional<std::filesystem::path> createUniqueDirectory(const std::string& name,
                                                           const std::filesystem::path& parent);
