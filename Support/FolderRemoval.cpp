/*
 * Deletes a folder tree even when its folders are read-only: removeTree first has
 * makeFoldersWritable add owner rights from the top down, then removes everything and reports only
 * the removal's error.
 */
#include "Support/FolderRemoval.h"

namespace FolderRemoval {

void makeFoldersWritable(const std::filesystem::path& folder)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder ends here and its target
    // keeps its rights.
    if (std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::directory) {
        return;
    }
    // Each folder is opened up before the walk descends into it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Kept apart from error, which the loop tests: one entry whose rights cannot be changed
        // does not stop the walk.
        std::error_code kindError;
        if (it->symlink_status(kindError).type() == std::filesystem::file_type::directory) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, kindError);
        }
    }
}

std::error_code removeTree(const std::filesystem::path& path)
{
    makeFoldersWritable(path);
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return error;
}

} // namespace FolderRemoval
