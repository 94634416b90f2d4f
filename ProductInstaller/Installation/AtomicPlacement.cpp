#include "ProductInstaller/Installation/AtomicPlacement.h"

#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "Support/FolderRemoval.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace AtomicPlacement {

namespace {

constexpr char marker[] = ".partial-";
constexpr std::size_t suffixLength = 6;
constexpr char suffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::string randomSuffix()
{
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof suffixCharacters - 2);
    std::string suffix;
    for (std::size_t i = 0; i < suffixLength; ++i) {
        suffix += suffixCharacters[pick(generator)];
    }
    return suffix;
}

// A folder open for as long as it lives, with an exclusive lock on it.
class LockedFolder {
public:
    explicit LockedFolder(const fs::path& folder, bool wait)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LockedFolder()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool isLocked() const { return fd_ >= 0; }

private:
    int fd_;
};

std::error_code renameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    return lastError();
}

// Puts the finished copy in the place of the bundle at `destination`; the old one ends up
// at `copy`'s name. Where the file system cannot trade places in one step, the old bundle is
// renamed aside first and the copy renamed after it (the old one comes back when that fails).
std::error_code trade(const fs::path& copy, const fs::path& destination)
{
    if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
        return {};
    }
    if (errno == ENOENT) {
        struct stat status {};
        if (::lstat(destination.c_str(), &status) != 0) {
            // Nothing to replace (any more).
            return renameNoReplace(copy, destination);
        }
        return lastError();
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return lastError();
    }
    const fs::path aside = unfinishedCopyPath(destination);
    if (::rename(destination.c_str(), aside.c_str()) != 0) {
        return lastError();
    }
    if (auto failure = renameNoReplace(copy, destination)) {
        ::rename(aside.c_str(), destination.c_str());
        return failure;
    }
    // The caller removes what is left at `copy`: the old bundle.
    if (::rename(aside.c_str(), copy.c_str()) != 0) {
        FolderRemoval::removeTree(aside);
    }
    return {};
}

// Whether the tree holds only what a copy would copy as it is (files with no other name,
// folders, links); the special mode bits, which a copy leaves out, are taken off on the way.
bool isPlainTree(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        return true;
    }
    if ((status.st_mode & 07000) != 0 && ::chmod(path.c_str(), status.st_mode & 0777) != 0) {
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        return status.st_nlink == 1;
    }
    if (!S_ISDIR(status.st_mode)) {
        return false;
    }
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (!isPlainTree(it->path())) {
            return false;
        }
    }
    return !error;
}

} // namespace

std::error_code moveIntoPlace(const fs::path& source, const fs::path& destination, bool replace)
{
    struct stat from {};
    struct stat folder {};
    if (::lstat(source.c_str(), &from) != 0 || !S_ISDIR(from.st_mode)) {
        return std::make_error_code(std::errc::not_supported);
    }
    if (::stat(destination.parent_path().c_str(), &folder) != 0) {
        return lastError();
    }
    if (from.st_dev != folder.st_dev) {
        return std::make_error_code(std::errc::cross_device_link);
    }
    if (!isPlainTree(source)) {
        return std::make_error_code(std::errc::not_supported);
    }
    return replace ? trade(source, destination) : renameNoReplace(source, destination);
}

fs::path unfinishedCopyPath(const fs::path& destination)
{
    const std::string prefix = "." + destination.filename().string() + marker;
    for (;;) {
        fs::path candidate = destination.parent_path() / (prefix + randomSuffix());
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) != 0) {
            return candidate;
        }
    }
}

bool isUnfinishedCopyName(const std::string& name)
{
    const std::size_t at = name.rfind(marker);
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at <= 1) {
        return false;
    }
    const std::string suffix = name.substr(at + sizeof marker - 1);
    if (suffix.size() != suffixLength) {
        return false;
    }
    for (char c : suffix) {
        if (std::string_view(suffixCharacters).find(c) == std::string_view::npos) {
            return false;
        }
    }
    // Only bundles are copied this way.
    return hasApplicationExtension(name.substr(1, at - 1));
}

std::error_code placeCopy(const fs::path& source, const fs::path& destination, bool replace)
{
    struct stat existing {};
    if (!replace && ::lstat(destination.c_str(), &existing) == 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::string name =
        (destination.parent_path() / ("." + destination.filename().string() + marker + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
        return lastError();
    }
    const fs::path copy = name;
    std::error_code failure;
    {
        // Held until the copy has its final name: a clean-up of another run passes it over.
        LockedFolder lock(copy, true);
        failure = copyFolderContents(source, copy);
        if (!failure) {
            failure = replace ? trade(copy, destination) : renameNoReplace(copy, destination);
        }
    }
    // After a failure the unfinished copy goes; after a trade the old bundle does.
    FolderRemoval::removeTree(copy);
    return failure;
}

int removeUnfinishedCopies(const fs::path& folder)
{
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        struct stat status {};
        if (!isUnfinishedCopyName(entry.filename().string()) || ::lstat(entry.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
            continue;
        }
        LockedFolder lock(entry, false);
        if (lock.isLocked() && !FolderRemoval::removeTree(entry)) {
            ++removed;
        }
    }
    return removed;
}

} // namespace AtomicPlacement
