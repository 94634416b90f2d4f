/*
 * Finds the library's folders and moves finished files into place. The two folder getters build
 * their path through baseFolder, which creates what is missing and logs a failure.
 * moveToUniqueName asks for a free name, tries a rename and falls back to copyToNewFile across
 * file systems. Both steps refuse an existing target, so a name taken in between leads to another
 * attempt, not to an overwrite.
 */
#include "Fardel/Extensions/Folders.h"

#include "Support/Bundle.h"
#include "Support/Log.h"
#include "Support/StandardFolders.h"
#include "Support/UniqueNames.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardel {

namespace fs = std::filesystem;

namespace Folders {
namespace {

std::optional<fs::path> baseFolder(const fs::path& root, bool createOnlyWhenAbsent)
{
    fs::path folder = root / (mainBundleIdentifier() + "/Fardel");
    std::error_code error;
    // With createOnlyWhenAbsent, whatever lies at the path counts as present, even a plain file or
    // a dangling link, since symlink_status does not follow links. Otherwise it must be a
    // directory, reached through a link or not.
    bool present =
        createOnlyWhenAbsent ? fs::exists(fs::symlink_status(folder, error)) : fs::is_directory(folder, error);
    if (!present) {
        fs::create_directories(folder, error);
        if (error) {
            SystemLog::write(folder.string() + ": " + error.message());
            return std::nullopt;
        }
    }
    return folder;
}

// Copies into a file that must not exist yet.
int copyToNewFile(const fs::path& source, const fs::path& target)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    // O_EXCL makes the open fail with EEXIST when the name is taken, which moveToUniqueName
    // answers with a new name.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    for (;;) {
        // One call may copy less than asked, so the loop goes on until sendfile returns 0 at the
        // end of the source. The null offset makes the file position of the source advance from
        // call to call.
        ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
    }
    // Closing can report a write error that came late; an error met earlier is kept instead.
    if (::close(out) != 0 && error == 0) {
        error = errno;
    }
    ::close(in);
    if (error != 0) {
        ::unlink(target.c_str());
        return error;
    }
    ::unlink(source.c_str());
    return 0;
}

} // namespace

std::string mainBundleIdentifier()
{
    if (auto identifier = Bundle::main().bundleIdentifier(); identifier && !identifier->empty()) {
        return *identifier;
    }
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error && !executable.filename().empty()) {
        return executable.filename().string();
    }
    return "Fardel";
}

fs::path systemTemporaryDirectory()
{
    return StandardFolders::temporary();
}

std::optional<fs::path> temporaryDirectory()
{
    return baseFolder(StandardFolders::temporary(), false);
}

std::optional<fs::path> applicationSupportDirectory()
{
    return baseFolder(StandardFolders::applicationSupport(), true);
}

bool syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool isWritableDirectory(const fs::path& folder)
{
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

MoveResult moveToUniqueName(const fs::path& source, const std::string& name, const fs::path& folder)
{
    // The bound ends the search with EEXIST if others keep taking the chosen names first.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto target = generateUniqueURL(name, folder);
        if (!target) {
            return MoveResult{std::nullopt, ENOENT};
        }
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) {
            return MoveResult{target, 0};
        }
        int error = errno;
        if (error == EEXIST) {
            continue; // taken meanwhile: the next free name
        }
        if (error == EXDEV) {
            error = copyToNewFile(source, *target);
            if (error == EEXIST) {
                continue;
            }
            if (error == 0) {
                return MoveResult{target, 0};
            }
        }
        return MoveResult{std::nullopt, error};
    }
    return MoveResult{std::nullopt, EEXIST};
}

} // namespace Folders

} // namespace fardel
