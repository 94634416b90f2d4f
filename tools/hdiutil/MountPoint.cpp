/*
 * Ties an attached folder to a hidden marker file beside it that holds the folder's device and
 * inode, and lets that marker decide whether the folder may be removed. The paths must have the
 * form normalised returns, because the marker's name is built from the last path component.
 * mayDetach compares the marker with the folder as it is now, and remove deletes both.
 */
#include "tools/hdiutil/MountPoint.h"

#include "Support/FolderRemoval.h"

#include "Support/AtomicFile.h"

#include <sys/stat.h>

namespace MountPoint {

namespace {

std::string identity(const std::filesystem::path& folder)
{
    struct stat status {};
    // lstat does not follow links, so a symbolic link to a folder yields an empty text, as a
    // missing folder does.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return {};
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

} // namespace

std::filesystem::path normalised(const std::filesystem::path& mountPoint)
{
    auto path = std::filesystem::absolute(mountPoint).lexically_normal();
    // "/tmp/mp/" has an empty file name and becomes "/tmp/mp", whose marker is
    // "/tmp/.mp.hdiutil-attached".
    if (path.filename().empty() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

std::filesystem::path markerPath(const std::filesystem::path& mountPoint)
{
    return mountPoint.parent_path() / ("." + mountPoint.filename().string() + ".hdiutil-attached");
}

std::string writeMarker(const std::filesystem::path& mountPoint)
{
    return writeFileAtomically(markerPath(mountPoint), identity(mountPoint) + "\n");
}

bool mayDetach(const std::filesystem::path& mountPoint)
{
    if (mountPoint.parent_path().filename() == "Volumes") {
        return true;
    }
    auto marker = readWholeFile(markerPath(mountPoint));
    const auto current = identity(mountPoint);
    // Without the test for an empty identity, a marker holding only a newline would match a
    // missing folder.
    return marker && !current.empty() && *marker == current + "\n";
}

std::string remove(const std::filesystem::path& mountPoint)
{
    if (auto error = FolderRemoval::removeTree(mountPoint)) {
        return mountPoint.string() + ": " + error.message();
    }
    std::error_code error;
    // The marker goes last, so it is still there for another try when removing the tree fails.
    std::filesystem::remove(markerPath(mountPoint), error);
    return {};
}

void empty(const std::filesystem::path& mountPoint)
{
    FolderRemoval::makeFoldersWritable(mountPoint);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint, error)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

} // namespace MountPoint
