#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct archive;

// Writes one archive file with libarchive: a zip archive, an ISO 9660 image, a xar flat
// package or a cpio stream (optionally gzip-compressed). The archive is written beside the
// output and moved into place by `finish`, so a failed build leaves no half-written file.
class BundleArchive {
public:
    enum class Format { Zip, Iso9660, Xar, CpioGzip };

    // `options` are libarchive format options ("iso9660:volume-id=Demo").
    BundleArchive(Format format, std::filesystem::path output, const std::string& options = {});
    ~BundleArchive();
    BundleArchive(const BundleArchive&) = delete;
    BundleArchive& operator=(const BundleArchive&) = delete;

    // Adds `source` (a file, link or folder with everything in it) under the entry name
    // `name`; folders are walked in name order, links are stored as links, modes and times
    // are kept.
    bool addTree(const std::filesystem::path& source, const std::string& name);
    // Adds a folder entry, or a regular file with the given bytes.
    bool addFolder(const std::string& name);
    bool addFile(const std::string& name, std::string_view contents, unsigned mode = 0644);

    // Closes the archive and moves it to the output. False when anything failed.
    bool finish();

    // The first failure, for the message of the build step.
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what);
    bool addEntry(const std::filesystem::path& source, const std::string& name);

    std::filesystem::path output_;
    std::filesystem::path partial_;
    struct archive* archive_ = nullptr;
    std::string error_;
};
