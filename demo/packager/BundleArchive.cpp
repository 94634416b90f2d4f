/*
 * Streams files, folders and links from disk, and entries made from memory, into a libarchive
 * writer. The constructor opens a ".partial" file beside the output, the add calls append entries
 * to it in the order they are made, and finish closes it and renames it to the output. The first
 * failure is kept in error_ and turns later add calls and finish into no-ops that return false, so
 * a caller may ignore the single results and check finish alone. Entries have to be added before
 * finish, which gives up the libarchive handle.
 */
#include "demo/packager/BundleArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

// Frees the libarchive entry on each return path of the add methods, the failing ones included.
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

} // namespace

// partial_ is built from output_, as the parameter has been moved from by then, so output_ must
// stay declared before partial_. For "out/Demo.zip" the working file is "out/Demo.zip.partial", in
// the same folder, which lets finish replace the output with a plain rename.
BundleArchive::BundleArchive(Format format, std::filesystem::path output, const std::string& options)
    : output_(std::move(output)), partial_(output_.string() + ".partial")
{
    archive_ = archive_write_new();
    int status = ARCHIVE_OK;
    switch (format) {
    case Format::Zip:
        status = archive_write_set_format_zip(archive_);
        break;
    case Format::Iso9660:
        status = archive_write_set_format_iso9660(archive_);
        break;
    case Format::Xar:
        status = archive_write_set_format_xar(archive_);
        break;
    case Format::CpioGzip:
        status = archive_write_set_format_cpio(archive_);
        if (status == ARCHIVE_OK) {
            status = archive_write_add_filter_gzip(archive_);
        }
        break;
    }
    // Only ARCHIVE_OK passes, so a libarchive warning counts as a failure too. The handle stays
    // set after a failure and the destructor frees it.
    if (status != ARCHIVE_OK) {
        fail("cannot choose the archive format");
        return;
    }
    if (!options.empty() && archive_write_set_options(archive_, options.c_str()) != ARCHIVE_OK) {
        fail("cannot set the options " + options);
        return;
    }
    std::error_code error;
    // The result is not looked at: when the folder cannot be made, opening the file below fails
    // and gives the message.
    std::filesystem::create_directories(output_.parent_path(), error);
    if (archive_write_open_filename(archive_, partial_.c_str()) != ARCHIVE_OK) {
        fail("cannot write " + partial_.string());
    }
}

BundleArchive::~BundleArchive()
{
    // The handle is still set only when finish did not get as far as closing, so the partial file
    // is an abandoned one. It is freed first, since libarchive still has the file open.
    if (archive_ != nullptr) {
        archive_write_free(archive_);
        std::error_code error;
        std::filesystem::remove(partial_, error);
    }
}

bool BundleArchive::fail(const std::string& what)
{
    // Later failures do not replace the first, which is usually the cause of the rest. Returning
    // false lets callers write "return fail(...)".
    if (error_.empty()) {
        error_ = what;
        if (archive_ != nullptr && archive_error_string(archive_) != nullptr) {
            error_ += std::string(": ") + archive_error_string(archive_);
        }
    }
    return false;
}

bool BundleArchive::addEntry(const std::filesystem::path& source, const std::string& name)
{
    struct stat status {};
    // lstat describes a link itself, where stat would describe its target and the S_ISLNK branch
    // would never be taken.
    if (::lstat(source.c_str(), &status) != 0) {
        return fail("cannot read " + source.string());
    }
    Entry entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_mode(entry.get(), status.st_mode);
    archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(source, error);
        if (error) {
            return fail("cannot read the link " + source.string());
        }
        archive_entry_set_symlink(entry.get(), target.c_str());
        archive_entry_set_size(entry.get(), 0);
    } else if (S_ISREG(status.st_mode)) {
        archive_entry_set_size(entry.get(), status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
        archive_entry_set_size(entry.get(), 0);
    } else {
        return fail(source.string() + " is neither a file, a link nor a folder");
    }
    // The header carries the size, so it has to be complete before any data is written.
    if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK) {
        return fail("cannot add " + name);
    }
    if (S_ISREG(status.st_mode)) {
        std::ifstream stream(source, std::ios::binary);
        std::vector<char> buffer(1 << 16);
        // The last read usually comes up short and sets eof, but its bytes still count: 100000
        // bytes arrive as 65536 and then 34464. A file that cannot be opened skips the loop
        // without eof and is reported below.
        while (stream) {
            stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto count = stream.gcount();
            if (count > 0 && archive_write_data(archive_, buffer.data(), static_cast<size_t>(count)) != count) {
                return fail("cannot write the data of " + name);
            }
        }
        if (!stream.eof()) {
            return fail("cannot read " + source.string());
        }
    }
    return true;
}

bool BundleArchive::addTree(const std::filesystem::path& source, const std::string& name)
{
    if (!error_.empty() || !addEntry(source, name)) {
        return false;
    }
    std::error_code error;
    // is_directory follows links, so links are ruled out first; otherwise a link to a folder would
    // be walked and its contents stored a second time.
    if (std::filesystem::is_symlink(source, error) || !std::filesystem::is_directory(source, error)) {
        return true;
    }
    std::vector<std::filesystem::path> children;
    for (const auto& child : std::filesystem::directory_iterator(source, error)) {
        children.push_back(child.path());
    }
    if (error) {
        return fail("cannot list " + source.string());
    }
    // Directory iteration has no set order; sorting gives the same entry order for the same tree.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        if (!addTree(child, name + "/" + child.filename().string())) {
            return false;
        }
    }
    return true;
}

bool BundleArchive::addFolder(const std::string& name)
{
    if (!error_.empty()) {
        return false;
    }
    Entry entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_mode(entry.get(), S_IFDIR | 0755);
    archive_entry_set_size(entry.get(), 0);
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK) {
        return fail("cannot add " + name);
    }
    return true;
}

bool BundleArchive::addFile(const std::string& name, std::string_view contents, unsigned mode)
{
    if (!error_.empty()) {
        return false;
    }
    Entry entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_mode(entry.get(), S_IFREG | mode);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(contents.size()));
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK ||
        archive_write_data(archive_, contents.data(), contents.size()) != static_cast<la_ssize_t>(contents.size())) {
        return fail("cannot add " + name);
    }
    return true;
}

bool BundleArchive::finish()
{
    if (archive_ == nullptr || !error_.empty()) {
        return false;
    }
    const bool closed = archive_write_close(archive_) == ARCHIVE_OK;
    // The message has to be taken before the handle is freed, because fail reads libarchive's
    // error text from it.
    if (!closed) {
        fail("cannot finish " + partial_.string());
    }
    archive_write_free(archive_);
    archive_ = nullptr;
    std::error_code error;
    if (closed) {
        std::filesystem::rename(partial_, output_, error);
        if (error) {
            fail("cannot move the archive to " + output_.string());
        }
    }
    if (!error_.empty()) {
        std::filesystem::remove(partial_, error);
    }
    return error_.empty();
}
