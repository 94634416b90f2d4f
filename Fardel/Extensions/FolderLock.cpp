#include "Fardel/Extensions/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fardel {

FolderLock::~FolderLock()
{
    unlock();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        unlock();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
    }
    return *this;
}

FolderLock::Outcome FolderLock::tryLock(const std::filesystem::path& folder)
{
    unlock();
    // A holder that is done removes the folder; one that opened it just before then locks a
    // folder nobody else can find. So the lock counts only on the folder still at the path.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            return Outcome::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
        }
        struct stat held;
        struct stat current;
        if (::fstat(fd, &held) == 0 && ::stat(folder.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
            held.st_ino == current.st_ino) {
            fd_ = fd;
            folder_ = folder;
            return Outcome::Locked;
        }
        ::close(fd);
    }
    return Outcome::Unavailable;
}

void FolderLock::unlock()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    folder_.clear();
}

} // namespace fardel
