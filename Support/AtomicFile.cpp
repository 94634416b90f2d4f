#include "Support/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    // Only a regular file (a link to one included) is read: a pipe in its place would keep the
    // read waiting for a writer that may never come, and a device such as /dev/zero would
    // never end. Opening without blocking lets a pipe be told apart before anything waits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> contents;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        contents.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                contents.reset();
                break;
            }
            if (count == 0) {
                break;
            }
            contents->append(buffer, static_cast<size_t>(count));
        }
    }
    ::close(fd);
    return contents;
}

namespace {

// Writes a side file and puts it in place: replacing the target (rename), or only where there
// is none yet (link, which fails when the name exists; the side file goes either way).
std::string writeThroughSideFile(const std::filesystem::path& path, std::string_view contents, unsigned mode,
                                 bool replace, int* systemError)
{
    // The side file's name is unique per process and per call, so concurrent writers of the
    // same target never share one.
    static std::atomic<unsigned long> counter{0};
    auto side = path;
    side += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int error = 0;
    auto failed = [&](const std::filesystem::path& what) {
        error = errno;
        return what.string() + ": " + std::strerror(error);
    };
    ::unlink(side.c_str());
    std::string failure;
    int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        failure = failed(side);
    }
    const char* data = contents.data();
    size_t left = contents.size();
    while (fd >= 0 && failure.empty() && left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = failed(side);
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (fd >= 0 && failure.empty() && ::fsync(fd) != 0) {
        failure = failed(side);
    }
    if (fd >= 0 && ::close(fd) != 0 && failure.empty()) {
        failure = failed(side);
    }
    if (failure.empty() && replace && ::rename(side.c_str(), path.c_str()) != 0) {
        failure = failed(path);
    }
    if (failure.empty() && !replace && ::link(side.c_str(), path.c_str()) != 0) {
        failure = failed(path);
    }
    if ((!failure.empty() || !replace) && fd >= 0) {
        ::unlink(side.c_str());
    }
    if (systemError != nullptr) {
        *systemError = error;
    }
    return failure;
}

} // namespace

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode,
                                int* systemError)
{
    return writeThroughSideFile(path, contents, mode, true, systemError);
}

std::string writeNewFile(const std::filesystem::path& path, std::string_view contents, unsigned mode, int* systemError)
{
    return writeThroughSideFile(path, contents, mode, false, systemError);
}
