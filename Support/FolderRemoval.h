#pragma once

#include <filesystem>
#include <system_error>

// Removing what was unpacked. Folders of images and packages are often read-only, and their
// entries can only be removed once the folders are writable again.
namespace FolderRemoval {

// Gives the folder and every folder below it (links are not followed) its owner's rights.
void makeFoldersWritable(const std::filesystem::path& folder);

// Removes the file, link or folder with everything it holds, read-only folders included.
// Nothing at the path counts as removed.
std::error_code removeTree(const std::filesystem::path& path);

} // namespace FolderRemoval
