/*
 * Writes one attempt's bytes into a data file that other attempts may have open too. Each append
 * goes to an offset worked out from the range's start, so no file position matters. Opening also
 * notes whether this attempt created the file, which decides if a flush must cover the folder
 * entry as well.
 */
#include "Fardel/NESliceFile.h"

#include "Fardel/Extensions/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardel {

std::shared_ptr<NESliceFile> NESliceFile::open(const std::filesystem::path& dataFile, std::uint64_t location,
                                               int& error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool created = false;
        int fd = ::open(dataFile.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            // O_EXCL lets a single opener succeed in creating the file, so created marks that one
            // alone.
            fd = ::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) {
                continue; // another attempt made it meanwhile
            }
        }
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = EISDIR;
            ::close(fd);
            return nullptr;
        }
        error = 0;
        return std::shared_ptr<NESliceFile>(new NESliceFile(fd, dataFile, location, created));
    }
    error = EEXIST;
    return nullptr;
}

NESliceFile::NESliceFile(int fd, std::filesystem::path path, std::uint64_t location, bool created)
    : fd_(fd), path_(std::move(path)), location_(location), created_(created)
{
}

NESliceFile::~NESliceFile()
{
    ::close(fd_);
}

int NESliceFile::append(const char* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        // A short write continues where it stopped: with location 4096, 100 bytes appended before
        // and 20 done now, the next offset is 4216.
        ssize_t n = ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(location_ + appended_ + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    // Advanced only after the whole block is written; after an error the next append starts again
    // at the old end.
    appended_ += count;
    return 0;
}

// Merely a head start: the result is ignored, and nothing counts as on disk until flush returns 0.
void NESliceFile::startWriteBack(std::uint64_t offset, std::uint64_t length) const
{
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

int NESliceFile::flush() const
{
    if (::fdatasync(fd_) != 0) {
        return errno;
    }
    return flushFolderEntry();
}

int NESliceFile::flushFolderEntry() const
{
    return (created_ && !Folders::syncFolder(path_.parent_path())) ? EIO : 0;
}

bool NESliceFile::isSameFile(const NESliceFile& other) const
{
    struct stat mine;
    struct stat theirs;
    // Device and inode together identify a file, whatever path it was opened by.
    return ::fstat(fd_, &mine) == 0 && ::fstat(other.fd_, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
           mine.st_ino == theirs.st_ino;
}

} // namespace fardel
