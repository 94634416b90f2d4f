#include "tools/hdiutil/DiskImage.h"

#include "tools/Common/ArchiveExtraction.h"
#include "Support/ArgumentVector.h"
#include "Support/FolderRemoval.h"

#include "Support/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DiskImage {

namespace {

bool readAt(int fd, off_t offset, char* buffer, size_t size)
{
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// Runs the program with standard input from /dev/null and both outputs into the log file;
// the exit status, or -1 when it could not run or was ended by a signal.
int runQuietly(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& log)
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
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

std::string extractAppleDiskImage(const std::filesystem::path& image, const std::filesystem::path& folder)
{
    const auto sevenZip = sevenZipPath();
    if (::access(sevenZip.c_str(), X_OK) != 0) {
        return image.string() + ": Apple disk images are read with 7-Zip (" + sevenZip.string() +
            ", package 7zip), which is not installed";
    }
    // A work folder beside the mount point, so that the result moves into place by renaming.
    std::string pattern = (folder.parent_path() / ("." + folder.filename().string() + ".hdiutil-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return pattern + ": " + std::strerror(errno);
    }
    const std::filesystem::path staging = pattern;
    const auto output = staging / "out";
    const auto log = staging / "7zz.log";
    std::error_code error;
    std::filesystem::create_directory(output, error);
    std::string failure;
    const int status = runQuietly(sevenZip, {"x", "-y", "-bd", "-o" + output.string(), "--", image.string()}, log);
    if (status != 0) {
        failure = image.string() + ": cannot read the disk image (" + lastLine(log) + ")";
    } else {
        const auto root = volumeRoot(output);
        if (::rmdir(folder.c_str()) != 0 || ::rename(root.c_str(), folder.c_str()) != 0) {
            failure = folder.string() + ": " + std::strerror(errno);
            std::filesystem::create_directory(folder, error);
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

std::string extract(const std::filesystem::path& image, Kind kind, const std::filesystem::path& folder)
{
    switch (kind) {
    case Kind::Iso9660:
        return extractArchive(image, ArchiveFormat::Iso9660, folder);
    case Kind::AppleUdif:
        return extractAppleDiskImage(image, folder);
    case Kind::Unknown:
        break;
    }
    return image.string() + ": not a disk image that can be attached here";
}

} // namespace DiskImage
