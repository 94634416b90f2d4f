/*
 * Recognises application bundles, creates temporary files and copies whole trees. In a copy,
 * copyItem refuses an existing target and hands the work to copyTree, which recurses through
 * folders and passes regular files to copyFileContents. An error code travels back up unchanged,
 * and copyItem then removes whatever part of the target was made.
 */
#include "ProductInstaller/Platform/FileManagerExtensions.h"

#include "Support/FolderRemoval.h"

#include "Support/FileNames.h"
#include "Support/StandardFolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Call this straight after the failing call. In a return statement the value is built before local
// Descriptors close, so their close cannot change the reported errno.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::string lowerCased(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a byte beyond ASCII gives where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// What is copied of an item's mode: its rwx bits. The items copied are downloaded ones, and a
// download must not make set-user-ID or set-group-ID programs (nor sticky folders).
mode_t copiedMode(const struct stat& status)
{
    // For example, 04755 becomes 0755.
    return status.st_mode & 0777;
}

std::error_code copyFileContents(const fs::path& source, const fs::path& target, const struct stat& status)
{
    // If the file copyTree examined has since been replaced by a link, O_NOFOLLOW makes the open
    // fail instead of reading the link's destination.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) {
        return lastError();
    }
    // O_EXCL turns an existing target into an error instead of overwriting it, and 0600 keeps the
    // contents private until fchmod sets the final mode.
    Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        return lastError();
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t count = ::read(in.fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return lastError();
        }
        if (count == 0) {
            break;
        }
        // A write may take fewer bytes than asked: if 65536 were read and 40000 written, done
        // becomes 40000 and the next write asks for 25536.
        for (ssize_t done = 0; done < count;) {
            ssize_t written = ::write(out.fd, buffer.data() + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                return lastError();
            }
            done += written;
        }
    }
    // Mode and times are set after the last write, since a write would move the modification time
    // to the present.
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::fchmod(out.fd, copiedMode(status)) != 0 || ::futimens(out.fd, times) != 0) {
        return lastError();
    }
    return {};
}

} // namespace

bool hasApplicationExtension(const fs::path& path)
{
    return lowerCased(fileExtension(path.filename().string())) == "app";
}

bool isApplicationBundle(const fs::path& path)
{
    std::error_code error;
    // When the status cannot be read, the type is not directory, so a missing item gives false
    // instead of an exception.
    return hasApplicationExtension(path) && fs::symlink_status(path, error).type() == fs::file_type::directory;
}

std::optional<fs::path> firstApplicationOfDirectoryAtPath(const fs::path& folder)
{
    std::error_code error;
    // A folder that cannot be opened sets error and ends the loop at once; increment with an error
    // code keeps a later failure from throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isApplicationBundle(it->path())) {
            return it->path();
        }
    }
    return std::nullopt;
}

std::optional<fs::path> createUniqueTempFile(const std::string& name)
{
    // Joining an absolute name would replace the folder altogether, and a slash in a relative name
    // could lead elsewhere.
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    const fs::path folder = StandardFolders::temporary();
    for (long n = 0;; ++n) {
        const fs::path candidate = folder / (n == 0 ? name : name + " " + std::to_string(n));
        // Exclusive creation: a name someone else takes meanwhile (a file, a planted link) is
        // passed over, never opened.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name moves on to the next number. Other errors, such as a missing folder,
        // would recur for each candidate and keep the loop running.
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
}

namespace {

std::error_code copyTree(const fs::path& source, const fs::path& target)
{
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0) {
        return lastError();
    }
    // Taken from the status read before the copy, because reading the source may itself update its
    // access time.
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        // The link's text is copied as it stands, so a relative link resolves from its new place.
        const fs::path destination = fs::read_symlink(source, error);
        if (error) {
            return error;
        }
        if (::symlink(destination.c_str(), target.c_str()) != 0) {
            return lastError();
        }
        ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    if (S_ISREG(status.st_mode)) {
        return copyFileContents(source, target, status);
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::make_error_code(std::errc::not_supported);
    }
    // The folder stays writable while it is filled; its own mode comes last, so that a
    // read-only folder can still receive what it holds.
    if (::mkdir(target.c_str(), 0700) != 0) {
        return lastError();
    }
    std::error_code error;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        // A nonzero error code counts as true, so the first entry that fails ends the copy at each
        // level above it.
        if (auto failure = copyTree(it->path(), target / it->path().filename())) {
            return failure;
        }
    }
    if (error) {
        return error;
    }
    // The times must follow the entries, as creating an entry changes the folder's modification
    // time.
    if (::chmod(target.c_str(), copiedMode(status)) != 0 || ::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) {
        return lastError();
    }
    return {};
}

} // namespace

std::error_code copyItem(const fs::path& source, const fs::path& target)
{
    struct stat existing {};
    // lstat also finds a dangling link. Without this check copyTree would fail on an existing
    // target, and the cleanup below would delete an item this copy never made.
    if (::lstat(target.c_str(), &existing) == 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::error_code failure = copyTree(source, target);
    if (failure) {
        // A half-made copy is worse than none: it could pass for the whole item.
        FolderRemoval::removeTree(target);
    }
    return failure;
}
