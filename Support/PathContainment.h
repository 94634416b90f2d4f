#pragma once

#include <filesystem>

// Whether the item, all links on its way followed, lies in the folder (the folder itself
// included). False when either does not exist.
bool liesWithin(const std::filesystem::path& item, const std::filesystem::path& folder);
