#include "Support/LogFile.h"

#include "Support/AtomicFile.h"
#include "Support/Utf8.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace LogFile {
namespace {

constexpr unsigned fileMode = 0600;

// The file opened for appending and for reading (to cut it), made with its folder when
// missing; -1 when it cannot be opened. Not blocking on open, so that a pipe in the file's
// place is told apart before anything waits on it.
int openLog(const fs::path& file)
{
    constexpr int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(file.c_str(), flags, fileMode);
    if (fd < 0 && errno == ENOENT) {
        std::error_code error;
        if (fs::create_directories(file.parent_path(), error)) {
            fs::permissions(file.parent_path(), fs::perms::owner_all, error);
        }
        fd = ::open(file.c_str(), flags, fileMode);
    }
    return fd;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

bool readAll(int fd, std::string& bytes, off_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// Whether the descriptor still is the file at the path: another writer may have put a cut
// file in its place while this one waited for the lock.
bool isCurrentFile(int fd, const fs::path& file, struct stat& opened)
{
    struct stat current {};
    return ::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &current) == 0 && opened.st_dev == current.st_dev &&
           opened.st_ino == current.st_ino;
}

// Replaces the file with its newest entries that fit into half the limit, followed by the
// entry. Runs under the lock of the file being replaced.
bool cutAndAppend(int fd, const fs::path& file, off_t size, std::string_view entry, std::uintmax_t limit)
{
    const auto keep = static_cast<off_t>(limit / 2);
    // From the byte before the kept part: an entry starts after a line feed that no tab follows.
    const off_t from = size > keep ? size - keep - 1 : 0;
    std::string tail(static_cast<size_t>(size - from), '\0');
    if (!readAll(fd, tail, from)) {
        return false;
    }
    size_t start = 0;
    if (from > 0) {
        start = tail.size();
        for (size_t at = tail.find('\n'); at != std::string::npos; at = tail.find('\n', at + 1)) {
            if (at + 1 < tail.size() && tail[at + 1] != '\t') {
                start = at + 1;
                break;
            }
        }
    }
    std::string kept = tail.substr(start);
    kept += entry;
    return writeFileAtomically(file, kept, fileMode).empty();
}

} // namespace

std::string entryText(std::string_view line, std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[64];
    char zone[16];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "%s.%03d %s [%d] ", stamp,
                  static_cast<int>(milliseconds < 0 ? 0 : milliseconds), zone, static_cast<int>(::getpid()));

    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    std::string text = prefix;
    text.reserve(text.size() + line.size() + 1);
    for (const char c : line) {
        if (c == '\n') {
            text += "\n\t";
        } else if (c != '\r') {
            text += c;
        }
    }
    text += '\n';
    return text;
}

bool append(const fs::path& file, std::string_view line, std::uintmax_t limit)
{
    std::string entry = entryText(line, std::chrono::system_clock::now());
    if (const size_t longest = limit / 4; entry.size() > longest) {
        entry = std::string(utf8Prefix(entry, longest > 1 ? longest - 1 : 0)) + '\n';
    }
    // A writer that finds the file replaced after it opened it starts again with the new one;
    // a few rounds are plenty even when several writers cut at once.
    for (int round = 0; round < 8; ++round) {
        const int fd = openLog(file);
        if (fd < 0) {
            return false;
        }
        ::flock(fd, LOCK_EX);
        struct stat opened {};
        if (!isCurrentFile(fd, file, opened)) {
            ::close(fd);
            continue;
        }
        bool written = false;
        if (S_ISREG(opened.st_mode)) {
            const auto size = static_cast<std::uintmax_t>(opened.st_size);
            written = size + entry.size() < limit ? writeAll(fd, entry)
                                                  : cutAndAppend(fd, file, opened.st_size, entry, limit);
        }
        ::close(fd);
        return written;
    }
    return false;
}

} // namespace LogFile
