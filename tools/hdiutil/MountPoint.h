#pragma once

#include <filesystem>
#include <string>

// The folders that attach fills and detach removes. Detach removes only a folder that lies
// directly in a folder named "Volumes" or that attach made itself, as a marker file beside it
// records (the marker names the folder's device and inode, so a folder put there later in its
// place is not taken for it).
namespace MountPoint {

// The absolute, normalised form without a trailing slash.
std::filesystem::path normalised(const std::filesystem::path& mountPoint);

std::filesystem::path markerPath(const std::filesystem::path& mountPoint);

// Records the folder as attached. Returns an empty text on success, else what failed.
std::string writeMarker(const std::filesystem::path& mountPoint);

bool mayDetach(const std::filesystem::path& mountPoint);

// Removes the folder with everything in it (read-only folders included) and its marker.
std::string remove(const std::filesystem::path& mountPoint);

// Removes everything inside the folder but keeps the folder.
void empty(const std::filesystem::path& mountPoint);

} // namespace MountPoint
