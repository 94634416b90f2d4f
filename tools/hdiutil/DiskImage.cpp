#include "tools/hdiutil/DiskImage.h"

#include "Support/ArgumentVector.h"
#include "Support/AtomicFile.h"
#include "Support/ExpansionBudget.h"
#include "Support/FolderRemoval.h"
#include "Support/ToolExitStatus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DiskImage {

namespace {

bool readAt(int fd, off_t offset, char* buffer, size_t size)
{
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// Tells, while a program runs, why it must be stopped; empty while it may go on.
using Watch = std::function<std::string()>;

struct Finished {
    int status = -1;     // the exit status, or -1 when it could not run or was ended by a signal
    std::string stopped; // why the watch stopped it
};

// Runs the program with standard input from /dev/null and both outputs into the log file,
// asking the watch now and then (never more often than every quarter second, and less often
// the longer the watch takes) whether it must be stopped.
Finished runQuietly(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& log, const Watch& watch = {})
{
    const ArgumentVector argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Finished finished;
    if (spawned != 0) {
        return finished;
    }
    auto pause = std::chrono::milliseconds(250);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, watch ? WNOHANG : 0);
        if (ended == pid) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            return finished;
        }
        if (ended == 0) {
            const auto started = std::chrono::steady_clock::now();
            finished.stopped = watch();
            if (!finished.stopped.empty()) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return finished;
            }
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            std::this_thread::sleep_for(std::max(pause, 4 * took));
        }
    }
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

std::string lastLine(const std::filesystem::path& log)
{
    auto text = readWholeFile(log).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    auto start = text.find_last_of('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// 7-Zip names the file system's own hidden records "[HFS+ Private Data]" and the like; a
// mounted volume does not show them.
bool isFileSystemRecord(const std::string& name)
{
    return name.size() > 2 && name.front() == '[' && name.back() == ']';
}

void removeFileSystemRecords(const std::filesystem::path& folder)
{
    std::error_code error;
    std::vector<std::filesystem::path> records;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (isFileSystemRecord(entry.path().filename().string())) {
            records.push_back(entry.path());
        }
    }
    for (const auto& record : records) {
        FolderRemoval::removeTree(record);
    }
}

// 7-Zip writes a volume into a folder named after it; that folder's contents are the top
// level of the image. Anything else is taken as the top level itself.
std::filesystem::path volumeRoot(const std::filesystem::path& staging)
{
    removeFileSystemRecords(staging);
    std::error_code error;
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& entry : std::filesystem::directory_iterator(staging, error)) {
        entries.push_back(entry);
    }
    if (entries.size() == 1 && entries[0].symlink_status(error).type() == std::filesystem::file_type::directory) {
        removeFileSystemRecords(entries[0].path());
        return entries[0].path();
    }
    return staging;
}

// What 7-Zip's technical listing ("l -slt") announces: after the archive's own block (ended
// by a line of dashes), one "Path = " per entry and a "Size = " for each that has data.
void addAnnouncedEntries(const std::string& listing, ExpansionBudget& budget)
{
    std::istringstream lines(listing);
    bool inEntries = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with("----------")) {
            inEntries = true;
        } else if (inEntries && line.starts_with("Path = ")) {
            budget.addEntries();
        } else if (inEntries && line.starts_with("Size = ")) {
            std::uint64_t size = 0;
            const char* digits = line.c_str() + 7;
            if (std::from_chars(digits, line.c_str() + line.size(), size).ec == std::errc()) {
                budget.addBytes(size);
            }
        }
    }
}

// What 7-Zip has written into the folder so far: every item counts as an entry, every
// regular file with its size.
void addWrittenEntries(const std::filesystem::path& folder, ExpansionBudget& budget)
{
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0) {
            continue;
        }
        budget.addEntries();
        if (S_ISREG(status.st_mode)) {
            budget.addBytes(static_cast<std::uint64_t>(status.st_size));
        }
        if (budget.exceeded()) {
            return;
        }
    }
}

// The image's top level through 7-Zip, under the same limits as every other archive: what
// its listing announces is refused before anything is written, and an extraction that writes
// more than the listing said is stopped as soon as it passes the limits.
ExtractionFailure extractAppleDiskImage(const std::filesystem::path& image, const std::filesystem::path& folder)
{
    const auto sevenZip = sevenZipPath();
    if (::access(sevenZip.c_str(), X_OK) != 0) {
        return {image.string() + ": Apple disk images are read with 7-Zip (" + sevenZip.string() +
                ", package 7zip), which is not installed"};
    }
    std::error_code error;
    const std::uint64_t imageBytes = std::filesystem::file_size(image, error);
    if (error) {
        return {image.string() + ": " + error.message()};
    }
    // A work folder beside the mount point, so that the result moves into place by renaming.
    std::string pattern = (folder.parent_path() / ("." + folder.filename().string() + ".hdiutil-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int systemError = errno;
        return {pattern + ": " + std::strerror(systemError), ToolExitStatus::ofWriteError(systemError)};
    }
    const std::filesystem::path staging = pattern;
    const auto output = staging / "out";
    const auto log = staging / "7zz.log";
    std::filesystem::create_directory(output, error);
    ExtractionFailure failure;
    ExpansionBudget announced(imageBytes);
    if (runQuietly(sevenZip, {"l", "-slt", "--", image.string()}, log).status == 0) {
        addAnnouncedEntries(readWholeFile(log).value_or(""), announced);
    }
    if (announced.exceeded()) {
        failure = {image.string() + ": " + announced.refusal()};
    } else {
        const auto run =
            runQuietly(sevenZip, {"x", "-y", "-bd", "-o" + output.string(), "--", image.string()}, log, [&] {
                ExpansionBudget written(imageBytes);
                addWrittenEntries(output, written);
                return written.refusal();
            });
        if (!run.stopped.empty()) {
            failure = {image.string() + ": " + run.stopped};
        } else if (run.status != 0) {
            failure = {image.string() + ": cannot read the disk image (" + lastLine(log) + ")"};
        } else {
            const auto root = volumeRoot(output);
            if (::rmdir(folder.c_str()) != 0 || ::rename(root.c_str(), folder.c_str()) != 0) {
                const int systemError = errno;
                failure = {folder.string() + ": " + std::strerror(systemError),
                           ToolExitStatus::ofWriteError(systemError)};
                std::filesystem::create_directory(folder, error);
            }
        }
    }
    FolderRemoval::removeTree(staging);
    return failure;
}

} // namespace

Kind detect(const std::filesystem::path& image)
{
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Kind::Unknown;
    }
    Kind kind = Kind::Unknown;
    char descriptor[5];
    char trailer[4];
    struct stat status {};
    if (readAt(fd, 32769, descriptor, sizeof descriptor) && std::memcmp(descriptor, "CD001", 5) == 0) {
        kind = Kind::Iso9660;
    } else if (::fstat(fd, &status) == 0 && status.st_size >= 512 &&
               readAt(fd, status.st_size - 512, trailer, sizeof trailer) && std::memcmp(trailer, "koly", 4) == 0) {
        kind = Kind::AppleUdif;
    }
    ::close(fd);
    return kind;
}

std::filesystem::path sevenZipPath()
{
    if (const char* path = std::getenv("PI_HDIUTIL_7ZZ"); path != nullptr && path[0] != '\0') {
        return path;
    }
    return "/usr/bin/7zz";
}

ExtractionFailure extract(const std::filesystem::path& image, Kind kind, const std::filesystem::path& folder)
{
    switch (kind) {
    case Kind::Iso9660:
        return extractArchive(image, ArchiveFormat::Iso9660, folder);
    case Kind::AppleUdif:
        return extractAppleDiskImage(image, folder);
    case Kind::Unknown:
        break;
    }
    return {image.string() + ": not a disk image that can be attached here", ToolExitStatus::notAnArchive};
}

} // namespace DiskImage
