/*
 * Makes the inputs of the unpacking tests. Lists of items become zip files through minizip, or ISO
 * 9660, xar and cpio bytes through libarchive, and a folder on disk can be turned into such a
 * list. Signing runs the codesign tool as a process and names the trust file in the environment,
 * so an application has to be signed before its folder is listed for an archive. A recorder
 * replaces the shared reporter's hit sender while it lives. A failed assertion leaves only the
 * helper it stands in, and the caller goes on.
 */
#include "tests/Unarchiving/ArchiveFixtures.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "tests/TestSupport/DecompressionBombs.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

ArchiveItem fileItem(const std::string& name, const std::string& contents, unsigned mode)
{
    return {name, ArchiveItem::Kind::File, contents, mode};
}

ArchiveItem folderItem(const std::string& name, unsigned mode)
{
    return {name, ArchiveItem::Kind::Folder, {}, mode};
}

// The target travels in the contents field, and each writer stores it in its format's own way.
// Mode 0777 is what Linux shows for symbolic links.
ArchiveItem linkItem(const std::string& name, const std::string& target)
{
    return {name, ArchiveItem::Kind::Link, target, 0777};
}

// Calls itself for each child with a longer prefix: with the prefix Demo.app the list starts with
// Demo.app/, then Demo.app/Contents/, then what Contents holds. When given a file or a link, it
// returns that single item.
std::vector<ArchiveItem> itemsOfFolder(const fs::path& folder, const std::string& prefix)
{
    std::vector<ArchiveItem> items;
    struct stat status {};
    ::lstat(folder.c_str(), &status);
    // The status comes from lstat, which does not follow links, so a link to a folder is listed as
    // a link and never walked into.
    if (S_ISLNK(status.st_mode)) {
        items.push_back(linkItem(prefix, fs::read_symlink(folder).string()));
    } else if (S_ISDIR(status.st_mode)) {
        // The mask drops the file type and keeps the permission, set-ID and sticky bits: 040755
        // becomes 0755.
        items.push_back(folderItem(prefix + "/", status.st_mode & 07777));
        std::vector<fs::path> children;
        for (const auto& entry : fs::directory_iterator(folder)) {
            children.push_back(entry.path());
        }
        // Directory iteration has no set order; sorting gives the same list on every machine.
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            auto below = itemsOfFolder(child, prefix + "/" + child.filename().string());
            items.insert(items.end(), below.begin(), below.end());
        }
    } else {
        items.push_back(fileItem(prefix, readFile(folder), status.st_mode & 07777));
    }
    return items;
}

// Returns nothing because the ASSERT macros need a void function. On a failure the archive may be
// left half written, while the calling test continues.
void writeZip(const fs::path& path, const std::vector<ArchiveItem>& items)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path;
    for (const auto& item : items) {
        zip_fileinfo info{};
        // A fixed time, so the entries do not depend on the clock. Months count from 0, so this is
        // 1 June 2023 at 12:00:00.
        info.tmz_date = {0, 0, 12, 1, 5, 2023};
        unsigned type = item.kind == ArchiveItem::Kind::Folder ? S_IFDIR
                        : item.kind == ArchiveItem::Kind::Link ? S_IFLNK
                                                               : S_IFREG;
        // Unix archivers keep the file type and mode in the upper 16 bits: a regular file with
        // 0644 is 0x81A4, stored as 0x81A40000.
        info.external_fa = static_cast<uLong>(type | item.mode) << 16;
        std::string name = item.name;
        // A trailing slash is how zip marks a folder. The test for an empty name comes first
        // because back() must not be called on an empty string.
        if (item.kind == ArchiveItem::Kind::Folder && (name.empty() || name.back() != '/')) {
            name += '/';
        }
        // The high byte 3 names Unix as the host system, which tells readers to look for a Unix
        // mode in the attributes; the low byte 20 stands for version 2.0 of the format.
        constexpr uLong madeByUnix = (3 << 8) | 20;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          nullptr, 0, madeByUnix, 0, 0),
                  ZIP_OK);
        // A link's target is written as the data of its entry, just like a file's bytes. Contents
        // given to a folder are ignored.
        if (!item.contents.empty() && item.kind != ArchiveItem::Kind::Folder) {
            ASSERT_EQ(zipWriteInFileInZip(zip, item.contents.data(), static_cast<unsigned>(item.contents.size())),
                      ZIP_OK);
        }
        zipCloseFileInZip(zip);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

namespace {

// Returning the full length tells libarchive that the whole block was taken.
la_ssize_t appendToString(archive*, void* data, const void* buffer, size_t length)
{
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

} // namespace

// The string is the writer's output target and is complete only after the close. Format, filter
// and options must be set before the open, and each header before its data. Problems are reported
// with EXPECT, since this function returns a value and so cannot use ASSERT.
std::string archiveBytes(ArchiveFormat format, const std::vector<ArchiveItem>& items, bool gzip)
{
    std::string bytes;
    archive* writer = archive_write_new();
    switch (format) {
    case ArchiveFormat::Iso9660:
        archive_write_set_format_iso9660(writer);
        // Rock Ridge entries with the modes as they are, not made read-only for everyone.
        archive_write_set_format_option(writer, "iso9660", "rockridge", "strict");
        break;
    case ArchiveFormat::Xar:
        archive_write_set_format_xar(writer);
        break;
    case ArchiveFormat::Cpio:
        archive_write_set_format_cpio_odc(writer);
        break;
    }
    if (gzip) {
        archive_write_add_filter_gzip(writer);
    }
    // A last block size of 1 stops libarchive from padding the end of the output to a full block.
    archive_write_set_bytes_in_last_block(writer, 1);
    EXPECT_EQ(archive_write_open2(writer, &bytes, nullptr, appendToString, nullptr, nullptr), ARCHIVE_OK)
        << archive_error_string(writer);
    for (const auto& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        archive_entry_set_perm(entry, item.mode);
        archive_entry_set_size(entry, 0); // some formats insist on a size for every entry
        switch (item.kind) {
        case ArchiveItem::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // Set before the header is written, because the header carries the size and the data
            // that follows is held to it.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.contents.size()));
            break;
        case ArchiveItem::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveItem::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.contents.c_str());
            break;
        }
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << item.name << ": " << archive_error_string(writer);
        if (item.kind == ArchiveItem::Kind::File && !item.contents.empty()) {
            archive_write_data(writer, item.contents.data(), item.contents.size());
        }
        archive_entry_free(entry);
    }
    // Closing writes what the format still holds back, such as the trailer of a cpio archive, so
    // the bytes must not be used earlier.
    EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
    archive_write_free(writer);
    return bytes;
}

void writeArchive(const fs::path& path, ArchiveFormat format, const std::vector<ArchiveItem>& items, bool gzip)
{
    writeFile(path, archiveBytes(format, items, gzip));
}

std::string zeroFilledGzipPayload(const std::vector<ArchiveItem>& items, const std::string& name, std::uint64_t size)
{
    std::string head = archiveBytes(ArchiveFormat::Cpio, items);
    // Each header of this cpio format starts with 070707, and the trailer is the last entry, so
    // the last match is where it begins. Left in place, it would end the archive before the large
    // file.
    head.resize(head.rfind("070707")); // without its trailer
    return gzipOfZeros(head + odcCpioHeader(name, S_IFREG | 0644, size), size, odcCpioHeader("TRAILER!!!", 0, 0));
}

// The length stays the same and the first half is untouched: in a file of 100 bytes, bytes 50 to
// 99 change. The pattern varies with the position, so byte 50 becomes 0xA5 ^ 0x32 = 0x97.
void damageFile(const fs::path& path)
{
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 16u) << path;
    for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
    }
    writeFile(path, bytes);
}

// All names come from the bundle's stem: Other.app gets the program Contents/MacOS/Other and the
// identifier com.example.Other. Call it once for each path, since creating the link throws when it
// already exists.
void makeApplication(const fs::path& bundle)
{
    const std::string name = bundle.stem().string();
    writeFile(
        bundle / "Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>" +
            name + "</string><key>CFBundleIdentifier</key><string>com.example." + name + "</string></dict></plist>\n");
    writeFile(bundle / "Contents/MacOS" / name, "#!/bin/sh\necho " + name + "\n", 0755);
    writeFile(bundle / "Contents/Resources/readme.txt", "read me\n");
    fs::create_symlink("readme.txt", bundle / "Contents/Resources/current.txt");
}

fs::path codesignToolPath()
{
    return standInToolsDirectory() / "codesign";
}

namespace {

// Kept apart from the constructor that uses it, because ASSERT cannot stand in a constructor. The
// arguments must not be empty: the failure message names the first one.
void runCodesign(const std::vector<std::string>& arguments)
{
    ProcessOptions options;
    options.captureStandardOutput = true;
    auto finished = runProcess(codesignToolPath(), arguments, options);
    ASSERT_TRUE(finished.has_value()) << "cannot start " << codesignToolPath();
    ASSERT_EQ(finished->exitStatus, 0) << "codesign " << arguments.front() << ": " << finished->standardOutput;
}

} // namespace

TrustedSigner::TrustedSigner(const fs::path& folder, Trust trust)
{
    fs::create_directories(folder);
    secretKey_ = folder / "signing.key";
    const fs::path publicKey = folder / "signing.pub";
    const fs::path trustFile = folder / "trust.plist";
    runCodesign({"--generate-key", secretKey_.string(), publicKey.string()});
    if (trust != Trust::Untrusted) {
        runCodesign({"--trust", publicKey.string(), "Example Developer", trust == Trust::Notarized ? "yes" : "no",
                     trustFile.string()});
    }
    // Set for an untrusted signer as well, although no trust file was written then, so its key is
    // not looked up in the file named before.
    environment_.set("PI_SPCTL_TRUST_FILE", trustFile.string());
}

TrustedSigner::~TrustedSigner() = default;

void TrustedSigner::sign(const fs::path& application) const
{
    runCodesign({"--sign", secretKey_.string(), application.string()});
}

HitRecorder::HitRecorder(std::string category) : category_(std::move(category))
{
    // The lambda holds this object's address, so the recorder must outlive its time as sender.
    // Hits of other categories are dropped, not passed to the previous sender.
    previous_ = PIGoogleReporter::shared().setHitSender([this](const PIGoogleHit& hit) {
        auto found = hit.parameters.find("ec");
        if (found != hit.parameters.end() && found->second == category_) {
            std::lock_guard lock(mutex_);
            hits_.push_back(hit.parameters);
        }
    });
}

HitRecorder::~HitRecorder()
{
    // Puts back the sender found at construction, so nested recorders must end in reverse order.
    PIGoogleReporter::shared().setHitSender(previous_);
}

std::vector<PIGoogleReporter::Parameters> HitRecorder::hits() const
{
    // The copy is made under the lock, so a hit arriving on another thread cannot change the list
    // meanwhile.
    std::lock_guard lock(mutex_);
    return hits_;
}

std::vector<std::string> entryNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // Errors end the walk instead of throwing, so a missing folder gives an empty list.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
