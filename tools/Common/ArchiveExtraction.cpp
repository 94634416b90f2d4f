#include "tools/Common/ArchiveExtraction.h"

#include "Support/EntryPath.h"
#include "Support/ExpansionBudget.h"
#include "Support/ToolExitStatus.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

void ArchiveReaderDeleter::operator()(archive* reader) const
{
    archive_read_free(reader);
}

namespace {

// A reader of that one format; empty when out of memory.
ArchiveReader newReader(ArchiveFormat format)
{
    ArchiveReader reader(archive_read_new());
    if (!reader) {
        return reader;
    }
    switch (format) {
    case ArchiveFormat::Zip:
        archive_read_support_format_zip(reader.get());
        break;
    case ArchiveFormat::Iso9660:
        archive_read_support_format_iso9660(reader.get());
        break;
    case ArchiveFormat::Xar:
        archive_read_support_format_xar(reader.get());
        break;
    case ArchiveFormat::Cpio:
        archive_read_support_format_cpio(reader.get());
        archive_read_support_filter_all(reader.get());
        break;
    }
    return reader;
}

// The candidate as the reader once it opened; else why not (a source that could be read but
// not opened as the format holds something else).
ExtractionFailure opened(ArchiveReader& candidate, int status, const std::string& name, bool readable,
                         ArchiveReader& reader)
{
    if (status != ARCHIVE_OK) {
        const char* reason = archive_error_string(candidate.get());
        return {name + ": " + (reason ? reason : "cannot be read"), readable ? ToolExitStatus::notAnArchive : 1};
    }
    reader = std::move(candidate);
    return {};
}

} // namespace

ExtractionFailure openArchive(const std::filesystem::path& file, ArchiveFormat format, ArchiveReader& reader)
{
    reader.reset();
    ArchiveReader candidate = newReader(format);
    if (!candidate) {
        return {"out of memory"};
    }
    const int status = archive_read_open_filename(candidate.get(), file.c_str(), 64 * 1024);
    return opened(candidate, status, file.string(), ::access(file.c_str(), R_OK) == 0, reader);
}

ExtractionFailure openArchiveStream(int descriptor, const std::string& name, ArchiveFormat format,
                                    ArchiveReader& reader)
{
    reader.reset();
    ArchiveReader candidate = newReader(format);
    if (!candidate) {
        return {"out of memory"};
    }
    return opened(candidate, archive_read_open_fd(candidate.get(), descriptor, 64 * 1024), name, true, reader);
}

std::optional<std::string> containedEntryPath(std::string_view name)
{
    auto components = entryComponents(name);
    if (!components) {
        return std::nullopt;
    }
    return joinedPath(*components);
}

std::string symbolicLinkInPath(const std::filesystem::path& folder, const std::string& relativePath)
{
    size_t slash = relativePath.find('/');
    while (slash != std::string::npos) {
        const std::string parent = relativePath.substr(0, slash);
        struct stat status {};
        const auto onDisk = folder / parent;
        if (::lstat(onDisk.c_str(), &status) != 0) {
            // Nothing there yet, so nothing further down exists either.
            return {};
        }
        if (S_ISLNK(status.st_mode)) {
            return parent + " is a symbolic link";
        }
        slash = relativePath.find('/', slash + 1);
    }
    return {};
}

namespace {

struct ArchiveWriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// The process works inside the destination while it extracts (libarchive's secure modes
// judge relative names), and returns to where it was afterwards.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder)
    {
        previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (::chdir(folder.c_str()) != 0) {
            failure_ = folder.string() + ": " + std::strerror(errno);
        }
    }
    ~WorkingDirectory()
    {
        if (previous_ >= 0) {
            [[maybe_unused]] int ignored = ::fchdir(previous_);
            ::close(previous_);
        }
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    const std::string& failure() const { return failure_; }

private:
    int previous_ = -1;
    std::string failure_;
};

std::string archiveError(archive* handle, const std::string& context)
{
    const char* reason = archive_error_string(handle);
    return context + ": " + (reason ? reason : "archive error");
}

// A failure of the writer, which says whether the disk was full.
ExtractionFailure writeError(archive* writer, const std::string& context)
{
    return {archiveError(writer, context), ToolExitStatus::ofWriteError(archive_errno(writer))};
}

bool isSupportedKind(archive_entry* entry)
{
    if (archive_entry_hardlink(entry) != nullptr) {
        return true;
    }
    const auto kind = archive_entry_filetype(entry);
    return kind == AE_IFREG || kind == AE_IFDIR || kind == AE_IFLNK;
}

// Removes a symbolic link that stands where the entry goes, so the entry replaces the link
// instead of being written to wherever it points.
std::string removeLinkInTheWay(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && ::unlink(path.c_str()) != 0) {
        return path + ": " + std::strerror(errno);
    }
    return {};
}

ExtractionFailure copyData(archive* reader, archive* writer, const std::string& path, ExpansionBudget& written)
{
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return {};
        }
        // A warning while reading data is a checksum that does not match: damaged contents.
        if (status != ARCHIVE_OK) {
            return {archiveError(reader, path)};
        }
        if (!written.addBytes(size)) {
            return {path + ": " + written.refusal()};
        }
        // The writer only warns of a write that failed (a full disk, say): the file would be
        // left short, at its full length, and taken for whole.
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return writeError(writer, path);
        }
    }
}

// Checks one entry and rewrites its names into their contained form. Empty when the entry
// may be written; "skip" entries (the destination itself) come back with skip set.
std::string prepareEntry(archive_entry* entry, const std::filesystem::path& destination, std::string& path, bool& skip)
{
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        return "an entry has no readable name";
    }
    auto contained = containedEntryPath(name);
    if (!contained) {
        return std::string(name) + ": the entry would be written outside the destination";
    }
    path = *contained;
    skip = path.empty();
    if (skip) {
        return {};
    }
    if (!isSupportedKind(entry)) {
        return path + ": unsupported kind of entry";
    }
    if (auto blocked = symbolicLinkInPath(destination, path); !blocked.empty()) {
        return path + ": the entry would be written through a symbolic link (" + blocked + ")";
    }
    if (const char* target = archive_entry_hardlink(entry)) {
        auto containedTarget = containedEntryPath(target);
        if (!containedTarget || containedTarget->empty()) {
            return path + ": the hard link points outside the destination";
        }
        if (auto blocked = symbolicLinkInPath(destination, *containedTarget); !blocked.empty()) {
            return path + ": the hard link goes through a symbolic link (" + blocked + ")";
        }
        archive_entry_set_hardlink(entry, containedTarget->c_str());
    }
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    return removeLinkInTheWay(path);
}

} // namespace

ExtractionFailure extractEntries(archive* reader, const std::filesystem::path& destination,
                                 const ExtractionOptions& options)
{
    const auto folder = std::filesystem::absolute(destination);
    WorkingDirectory inside(folder);
    if (!inside.failure().empty()) {
        return {inside.failure()};
    }
    std::unique_ptr<archive, ArchiveWriterDeleter> writer(archive_write_disk_new());
    if (!writer) {
        return {"out of memory"};
    }
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);

    // What the entries really write, whatever they announced.
    ExpansionBudget written(options.archiveBytes);
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            return {archiveError(reader, "damaged archive")};
        }
        if (!written.addEntries()) {
            return {written.refusal()};
        }
        std::string path;
        bool skip = false;
        if (auto refused = prepareEntry(entry, folder, path, skip); !refused.empty()) {
            return {refused};
        }
        if (skip || (options.skip && options.skip(path))) {
            continue;
        }
        if (options.onEntry) {
            options.onEntry(path);
        }
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            return writeError(writer.get(), path);
        }
        if (auto failure = copyData(reader, writer.get(), path, written); failure.failed()) {
            return failure;
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return writeError(writer.get(), path);
        }
    }
    // Folder permissions and times are applied at the end, once everything inside is written.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        return writeError(writer.get(), folder.string());
    }
    return {};
}

namespace {

// Reads every header (no data) and adds up what the entries announce: an archive that would
// expand past the limits is refused before anything is written.
ExtractionFailure announcedExpansionRefusal(const std::filesystem::path& file, ArchiveFormat format,
                                            std::uint64_t archiveBytes)
{
    ArchiveReader reader;
    if (auto failure = openArchive(file, format, reader); failure.failed()) {
        return failure;
    }
    ExpansionBudget announced(archiveBytes);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) >= ARCHIVE_WARN) {
        const bool hasData = archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) &&
                             archive_entry_size(entry) > 0;
        if (!announced.addEntries() ||
            (hasData && !announced.addBytes(static_cast<std::uint64_t>(archive_entry_size(entry))))) {
            return {file.string() + ": " + announced.refusal()};
        }
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
            break; // the extraction itself reports the damage
        }
    }
    return {};
}

} // namespace

ExtractionFailure extractArchive(const std::filesystem::path& file, ArchiveFormat format,
                                 const std::filesystem::path& destination, const ExtractionOptions& options)
{
    std::error_code error;
    ExtractionOptions sized = options;
    sized.archiveBytes = std::filesystem::file_size(file, error);
    if (error) {
        return {file.string() + ": " + error.message()};
    }
    if (auto refusal = announcedExpansionRefusal(file, format, sized.archiveBytes); refusal.failed()) {
        return refusal;
    }
    ArchiveReader reader;
    if (auto failure = openArchive(file, format, reader); failure.failed()) {
        return failure;
    }
    return extractEntries(reader.get(), destination, sized);
}
