#pragma once

#include <filesystem>
#include <system_error>
#include <unistd.h>

// The two questions the workflow asks the file system about a path.

// Whether anything stands at the path (a link counts, wherever it points).
inline bool itemExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

// Whether this user may create and remove entries in the folder (or write the file).
inline bool isWritableByUser(const std::filesystem::path& path)
{
    return ::access(path.c_str(), W_OK) == 0;
}
