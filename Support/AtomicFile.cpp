#include "Support/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(buffer).str();
}

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode)
{
    // The side file's name is unique per process and per call, so concurrent writers of the
    // same target never share one.
    static std::atomic<unsigned long> counter{0};
    auto side = path;
    side += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    ::unlink(side.c_str());
    int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return side.string() + ": " + std::strerror(errno);
    }
    std::string failure;
    const char* data = contents.data();
    size_t left = contents.size();
    while (failure.empty() && left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = side.string() + ": " + std::strerror(errno);
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (failure.empty() && ::fsync(fd) != 0) {
        failure = side.string() + ": " + std::strerror(errno);
    }
    if (::close(fd) != 0 && failure.empty()) {
        failure = side.string() + ": " + std::strerror(errno);
    }
    if (failure.empty() && ::rename(side.c_str(), path.c_str()) != 0) {
        failure = path.string() + ": " + std::strerror(errno);
    }
    if (!failure.empty()) {
        ::unlink(side.c_str());
    }
    return failure;
}
