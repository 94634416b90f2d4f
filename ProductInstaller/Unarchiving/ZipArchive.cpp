/*
 * Extracts a zip archive with minizip in two passes: the first adds up what the central directory
 * announces and may refuse the archive, the second writes the entries in archive order. For each
 * entry, Extraction resolves the name against the folders and links now on disk, makes the parent
 * folders, and writes a file or a link while a second budget counts the real bytes. Folder modes
 * and times are only recorded on the way and applied by finishFolders after the last entry. The
 * first failure stops the loop, and what was written before it stays in the destination.
 */
#include "ProductInstaller/Unarchiving/ZipArchive.h"

#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Unarchiving/ContainedPath.h"
#include "Support/ExpansionBudget.h"
#include "Support/FolderRemoval.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned long madeByUnix = 3;
constexpr size_t maximumLinkTargetLength = 4096;

using Failure = ZipArchive::Failure;
using EntryFailure = Failure;

EntryFailure damaged(std::string message)
{
    return {Failure::Kind::Damaged, std::move(message)};
}

// Holds what the entries of one extraction share: the open archive, the root, the byte budget and
// the folders still to be finished. It owns neither the archive nor the budget, so both must
// outlive it. The caller opens an entry in the archive before extractCurrent and closes it
// afterwards.
class Extraction {
public:
    Extraction(unzFile zip, fs::path root, bool overwrite, ExpansionBudget& written)
        : zip_(zip), root_(std::move(root)), overwrite_(overwrite), written_(written)
    {
    }

    std::optional<EntryFailure> extractCurrent(const std::string& name, const ZipArchive::EntryInfo& info,
                                               const timespec& modified);
    // Gives the folders of the archive their own modes and times, deepest first, now that
    // nothing more is written into them.
    void finishFolders();

private:
    struct Folder {
        PathComponents components; // below the root
        mode_t mode;
        timespec modified;
    };

    PathNode lookup(const PathComponents& components) const;
    std::optional<EntryFailure> makeFolders(const PathComponents& components);
    std::optional<EntryFailure> writeFile(const fs::path& target, mode_t mode, const timespec& modified);
    std::optional<EntryFailure> writeLink(const fs::path& target, const timespec& modified);

    unzFile zip_;
    fs::path root_;
    bool overwrite_;
    ExpansionBudget& written_; // what the entries really expand to, whatever they announced
    std::vector<Folder> folders_;
};

std::optional<EntryFailure> systemFailure(const std::string& what, const fs::path& path)
{
    // errno is saved first, because building the message may change it. For the same reason this
    // must be called directly after the call that failed.
    const int systemError = errno;
    return EntryFailure{Failure::Kind::Write, what + " " + path.string() + ": " + std::strerror(systemError),
                        systemError};
}

// Tells resolveInsideRoot what is on disk at a path below the root. lstat reports a link as a link
// instead of what it points at, and any lstat error, not just an absent item, counts as Missing.
PathNode Extraction::lookup(const PathComponents& components) const
{
    const fs::path path = root_ / joinedPath(components);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return {PathNode::Kind::Missing, {}};
    }
    if (S_ISDIR(status.st_mode)) {
        return {PathNode::Kind::Folder, {}};
    }
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        return {PathNode::Kind::Link, fs::read_symlink(path, error).string()};
    }
    return {PathNode::Kind::Other, {}};
}

std::optional<EntryFailure> Extraction::makeFolders(const PathComponents& components)
{
    fs::path path = root_;
    for (const auto& component : components) {
        path /= component;
        // An existing folder is accepted, so for "a/b" with "a" already there only "b" is made.
        // The mode is provisional: it lets later entries be written inside even when the archive
        // gives the folder a read-only mode, which finishFolders applies.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            return systemFailure("cannot make folder", path);
        }
        struct stat status {};
        // EEXIST is also returned for a file or a link of that name. lstat does not follow links,
        // so a link to a folder is refused here too.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return damaged("not a folder: " + path.string());
        }
    }
    return std::nullopt;
}

std::optional<EntryFailure> Extraction::writeFile(const fs::path& target, mode_t mode, const timespec& modified)
{
    // O_EXCL makes the call fail when anything, even a dangling link, is at the path, so the data
    // goes into a new file only. The file stays private to its owner until the archive's mode is
    // set at the end.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return systemFailure("cannot create", target);
    }
    std::vector<char> buffer(1 << 16);
    std::optional<EntryFailure> failure;
    for (;;) {
        int count = unzReadCurrentFile(zip_, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count < 0) {
            failure = damaged("damaged data in " + target.string());
            break;
        }
        if (count == 0) {
            break;
        }
        // Bytes are counted before they are written, so the chunk that passes the limit never
        // reaches the disk.
        if (!written_.addBytes(static_cast<std::uint64_t>(count))) {
            failure = EntryFailure{Failure::Kind::TooLarge, written_.refusal()};
            break;
        }
        // write may take less than it is given: if 40000 of 65536 bytes are taken, the next call
        // starts at 40000 with the remaining 25536. A call interrupted by a signal is simply
        // repeated.
        for (int done = 0; done < count;) {
            ssize_t written = ::write(fd, buffer.data() + done, static_cast<size_t>(count - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                failure = systemFailure("cannot write", target);
                break;
            }
            done += static_cast<int>(written);
        }
        if (failure) {
            break;
        }
    }
    const timespec times[2] = {modified, modified};
    // This comes after the last write, because writing would move the modification time again.
    // fchmod sets the mode exactly, whereas a mode given to open is cut by the umask.
    if (!failure && (::fchmod(fd, mode) != 0 || ::futimens(fd, times) != 0)) {
        failure = systemFailure("cannot set the attributes of", target);
    }
    ::close(fd);
    return failure;
}

// The data of a link entry is the text of its target, which is stored as given. Where it leads
// matters when a later entry's path passes through the link, and extractCurrent resolves that path
// before writing.
std::optional<EntryFailure> Extraction::writeLink(const fs::path& target, const timespec& modified)
{
    std::string destination;
    char buffer[1024];
    for (;;) {
        int count = unzReadCurrentFile(zip_, buffer, sizeof buffer);
        if (count < 0) {
            return damaged("damaged data in " + target.string());
        }
        if (count == 0) {
            break;
        }
        destination.append(buffer, static_cast<size_t>(count));
        // The length is checked after each chunk of up to 1024 bytes, so at most 5120 bytes are
        // ever held; a target of exactly 4096 still passes.
        if (destination.size() > maximumLinkTargetLength) {
            return damaged("link target too long: " + target.string());
        }
    }
    // symlink takes a C string and would silently cut the target at a NUL character.
    if (destination.empty() || destination.find('\0') != std::string::npos) {
        return damaged("bad link target: " + target.string());
    }
    if (::symlink(destination.c_str(), target.c_str()) != 0) {
        return systemFailure("cannot make link", target);
    }
    // Both times are set on the link itself, not on what it points at. The result is not checked,
    // so a link whose time cannot be set still counts as extracted.
    const timespec times[2] = {modified, modified};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return std::nullopt;
}

// Places the entry currently open in the archive. The name is split and resolved first, then the
// missing parents are made, and only then is anything at the target replaced, so an entry refused
// for its path changes nothing on disk. No failure is also returned for an entry passed over
// because its target exists.
std::optional<EntryFailure> Extraction::extractCurrent(const std::string& name, const ZipArchive::EntryInfo& info,
                                                       const timespec& modified)
{
    auto components = entryComponents(name);
    if (!components) {
        return damaged("entry outside the destination: " + name);
    }
    // The lookup reads the disk anew each time, so a link extracted by one entry is taken into
    // account for the next.
    auto lookup = [this](const PathComponents& path) { return this->lookup(path); };
    // Only the nine permission bits are kept: 0104755 becomes 0755, without its set-user-ID bit.
    // An entry without a Unix mode gets the usual default for its type.
    const mode_t permissions = info.mode != 0 ? (info.mode & 0777) : (info.isDirectory ? 0755 : 0644);

    if (info.isDirectory) {
        if (components->empty()) {
            return std::nullopt; // the destination itself keeps its own mode
        }
        auto folder = resolveInsideRoot(*components, lookup);
        if (!folder) {
            return damaged("entry outside the destination: " + name);
        }
        if (auto failure = makeFolders(*folder)) {
            return failure;
        }
        if (!folder->empty()) { // a link to the destination itself leaves its mode alone
            // The resolved path is recorded, not the name in the archive, because finishFolders
            // follows no links on its way down.
            folders_.push_back({*folder, permissions, modified});
        }
        return std::nullopt;
    }

    if (components->empty()) {
        return damaged("a file entry without a name: " + name);
    }
    // The last component is not resolved: a link of that name is the item to be replaced or kept,
    // not a way to somewhere else.
    const std::string leaf = components->back();
    components->pop_back();
    auto parent = resolveInsideRoot(*components, lookup);
    if (!parent) {
        return damaged("entry outside the destination: " + name);
    }
    if (auto failure = makeFolders(*parent)) {
        return failure;
    }
    const fs::path target = root_ / joinedPath(*parent) / leaf;
    struct stat existing {};
    // lstat also finds a link whose target is gone, which stat would report as absent.
    if (::lstat(target.c_str(), &existing) == 0) {
        if (!overwrite_) {
            return std::nullopt;
        }
        // What is there is replaced, never written through: a link is removed, not followed.
        if (auto error = FolderRemoval::removeTree(target)) {
            return EntryFailure{Failure::Kind::Write, "cannot replace " + target.string() + ": " + error.message(),
                                error.value()};
        }
    }
    return info.isSymbolicLink ? writeLink(target, modified) : writeFile(target, permissions, modified);
}

// Deeper folders come first because a parent's own mode may forbid entering it: if "a" were given
// mode 0000 before "a/b" was done, "b" could no longer be opened by an ordinary user. The sort is
// stable, so when the archive lists a folder twice, the later entry's mode and time are applied
// last.
void Extraction::finishFolders()
{
    // A later entry may have put a link where a folder (or one of its parents) was; the
    // folder's mode must then reach nothing, least of all what the link points at. So the
    // way down is opened one real folder at a time and no link on it is followed.
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const Folder& a, const Folder& b) { return a.components.size() > b.components.size(); });
    for (const auto& folder : folders_) {
        int parent = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // For "a/b/c" this opens "a" and then "b", closing each parent once its child is open; "c"
        // is opened below. A folder directly under the root skips the loop.
        for (size_t i = 0; parent >= 0 && i + 1 < folder.components.size(); ++i) {
            const int next =
                ::openat(parent, folder.components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(parent);
            parent = next;
        }
        if (parent < 0) {
            // A folder that can no longer be reached is passed over without failing the
            // extraction, and the others are still finished.
            continue;
        }
        // The folder itself needs a real read descriptor, because fchmod does not work on one
        // opened with O_PATH.
        const int fd =
            ::openat(parent, folder.components.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(parent);
        if (fd < 0) {
            continue;
        }
        const timespec times[2] = {folder.modified, folder.modified};
        ::fchmod(fd, folder.mode);
        ::futimens(fd, times);
        ::close(fd);
    }
}

// Zip archives store the local time of day of each entry.
timespec modificationTime(const unz_file_info64& info)
{
    std::tm time{};
    // minizip gives the full year but counts months from 0, as std::tm does: 2024 becomes 124,
    // while the month is taken unchanged.
    time.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    time.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    time.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    time.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    time.tm_min = static_cast<int>(info.tmu_date.tm_min);
    time.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    // A negative value lets mktime work out whether summer time applied on that date.
    time.tm_isdst = -1;
    std::time_t seconds = std::mktime(&time);
    // Zip dates begin in 1980, so -1 cannot be a real time here. UTIME_NOW in the nanoseconds
    // field then makes the calls that set the times use the current time.
    if (seconds == static_cast<std::time_t>(-1)) {
        return {0, UTIME_NOW};
    }
    return {seconds, 0};
}

ZipArchive::EntryInfo entryInfo(const unz_file_info64& info, const std::string& name)
{
    ZipArchive::EntryInfo entry;
    entry.uncompressedSize = info.uncompressed_size;
    // The upper byte of the version field names the system that made the entry: 0x031E >> 8 is 3.
    // For Unix, the upper half of the external attributes is the file mode: 0x81ED0000 gives
    // 0100755, a regular file with permissions 0755.
    if ((info.version >> 8) == madeByUnix) {
        const std::uint32_t mode = static_cast<std::uint32_t>(info.external_fa >> 16);
        // A mode without file type bits is ignored, which leaves 0 and so leads to the default
        // permissions in extractCurrent.
        if ((mode & S_IFMT) != 0) {
            entry.mode = mode;
            entry.isDirectory = S_ISDIR(mode);
            entry.isSymbolicLink = S_ISLNK(mode);
        }
    }
    // A trailing slash marks a folder whatever the mode says; it is also what tells folders apart
    // when no Unix mode was stored.
    if (!name.empty() && name.back() == '/') {
        entry.isDirectory = true;
        entry.isSymbolicLink = false;
    }
    return entry;
}

// The entries and sizes the central directory announces, before anything is written: many
// entries pointing at one compressed body announce what they would write all the same (and
// minizip never unpacks more than an entry announces).
std::optional<std::string> announcedExpansionRefusal(unzFile zip, std::uint64_t archiveBytes)
{
    ExpansionBudget budget(archiveBytes);
    // The loop ends alike at the end of the list and on an error. Only a budget overrun is
    // reported from here; the second pass goes through the list again and judges its status.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            break; // the extraction itself reports the damage
        }
        if (!budget.addEntries() || !budget.addBytes(info.uncompressed_size)) {
            return budget.refusal();
        }
    }
    return std::nullopt;
}

// The destination is made first, so it exists even when the archive is then refused. The announced
// sizes are checked before the first entry is opened.
std::optional<Failure> extractArchive(const fs::path& path, const fs::path& destination, bool overwrite,
                                      const std::optional<std::string>& password,
                                      const ZipArchive::ProgressHandler& progressHandler)
{
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) {
        return Failure{Failure::Kind::Write, "cannot make the destination: " + error.message(), error.value()};
    }
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        return Failure{Failure::Kind::NotAnArchive, "not a readable zip archive: " + path.string()};
    }
    // Closes the archive on every return below. It is declared before Extraction, so it is
    // destroyed after it, and the handle stays valid as long as the extraction uses it.
    struct Closer {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        return damaged("damaged zip archive: " + path.string());
    }
    const std::uint64_t archiveBytes = fs::file_size(path, error);
    if (error) {
        return Failure{Failure::Kind::NotAnArchive, "not a readable zip archive: " + path.string()};
    }
    if (auto refusal = announcedExpansionRefusal(zip, archiveBytes)) {
        return Failure{Failure::Kind::TooLarge, *refusal + ": " + path.string()};
    }
    const long total = static_cast<long>(global.number_entry);
    // The written bytes need a budget of their own: added to the announced ones, an archive of 600
    // MB would count as 1200.
    ExpansionBudget written(archiveBytes);
    Extraction extraction(zip, destination, overwrite, written);
    std::optional<Failure> failure;
    int status = unzGoToFirstFile(zip);
    for (long number = 1; status == UNZ_OK; ++number) {
        unz_file_info64 info{};
        // The first call only learns the length of the name; the second fills a string of exactly
        // that size, for which minizip adds no terminator.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            failure = damaged("damaged entry header");
            break;
        }
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            failure = damaged("damaged entry header");
            break;
        }
        // The system calls take C strings, so "a\0b" would be checked as one name and written as
        // "a".
        if (name.find('\0') != std::string::npos) {
            failure = damaged("entry name with a NUL character");
            break;
        }
        if (unzOpenCurrentFilePassword(zip, password ? password->c_str() : nullptr) != UNZ_OK) {
            failure = damaged("cannot read entry " + name);
            break;
        }
        const ZipArchive::EntryInfo entry = entryInfo(info, name);
        auto entryFailure = extraction.extractCurrent(name, entry, modificationTime(info));
        // The entry is closed before any failure is looked at, so it is never left open. minizip
        // compares the checksum on closing, and only when the data was read to its end, so the
        // file is already on disk when a mismatch is found.
        const int closed = unzCloseCurrentFile(zip);
        if (entryFailure) {
            failure = entryFailure;
            break;
        }
        if (closed == UNZ_CRCERROR) {
            failure = damaged("checksum mismatch in entry " + name);
            break;
        }
        if (progressHandler) {
            progressHandler(name, entry, number, total);
        }
        status = unzGoToNextFile(zip);
    }
    // Only the end-of-list status proves that the walk got through the whole directory; any other
    // one means that it broke off.
    if (!failure && status != UNZ_END_OF_LIST_OF_FILE) {
        failure = damaged("damaged zip archive: " + path.string());
    }
    // This runs after a failure too, so the folders already recorded still get their modes and
    // times.
    extraction.finishFolders();
    return failure;
}

} // namespace

bool ZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination, bool overwrite,
                                 const std::optional<std::string>& password, const ProgressHandler& progressHandler,
                                 const CompletionHandler& completionHandler)
{
    std::optional<Failure> error = extractArchive(path, destination, overwrite, password, progressHandler);
    const bool succeeded = !error.has_value();
    // extractArchive has closed the archive by now, so the handler no longer finds it open here.
    // An empty handler is skipped, since calling an empty std::function throws.
    if (completionHandler) {
        completionHandler(path, succeeded, error);
    }
    return succeeded;
}
