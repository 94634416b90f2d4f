#pragma once

#include "Fardel/NEEntity.h"
#include "Fardel/NERange.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fardel {

// The slice cache record "temp.plist" of one sliced download and the folder it lives in:
// application-support folder / bundle identifier / "Fardel" / hash of the address's path, or
// the temporary counterpart when the support folder is not writable. The record is an XML
// property list with "URL", "WrittenLength", "ExpectedLength" and "FailureRanges", replaced in
// one step at every update and flushed to disk with the folder.
//
// Beside it lie the data file "download.data" and "entity.plist" ("URL", "Length",
// "Validator": the file the download began with). Their names are fixed, so that no name a
// server suggests ever meets one of the library's own files. Used only on the library's
// serial queue; a Snapshot of the record may be written from anywhere.
class NEFile {
public:
    // What one update of the record writes.
    struct Snapshot {
        std::string url;
        std::optional<std::filesystem::path> cacheDirectory;
        std::optional<std::filesystem::path> cacheFile;
        std::int64_t writtenLength = 0;
        std::int64_t expectedLength = 0;
        std::vector<std::string> failureRanges; // range texts
    };

    // Makes the folder and an empty record when they are missing, then loads a record that
    // belongs to this address.
    explicit NEFile(std::string url);

    bool checkCacheDirectoryExisted();
    void createCacheDirectory();
    bool checkCacheFileExisted();
    void createCacheFile();
    void readFromDisk();
    // Writes the record; false (and a log line) when it could not be written.
    bool synchronize();
    Snapshot snapshot();
    // Writes the record; 0, or the system error number (and a log line) when it could not be
    // written.
    static int synchronize(const Snapshot& record);

    // The file the slices are written into; none without a folder.
    std::optional<std::filesystem::path> dataFile() const;
    // The file this download began with, when the folder records one for this address.
    std::optional<NEEntity> readEntity() const;
    // Whether the record and the data file can be continued for this file: the file the
    // download began with is this one; the counts describe it (none below zero or beyond its
    // end; no unfinished range that is empty, longer than a slice or outside what was handed
    // out; not everything handed out while bytes are missing); and the data file holds every
    // byte the record counts (a file emptied by a power loss does not).
    bool canContinue(const NEEntity& entity, std::int64_t sliceSize) const;
    // Records the file a new download begins with, flushed to disk; false when that failed.
    bool writeEntity(const NEEntity& entity) const;
    // Removes what the folder holds (the folder stays) and forgets the record's counts: the
    // download starts from the first byte.
    void discardContents();

    const std::string& url() const { return url_; }
    const std::optional<std::filesystem::path>& cacheDirectory() const { return cacheDirectory_; }
    void setCacheDirectory(std::filesystem::path folder) { cacheDirectory_ = std::move(folder); }
    const std::optional<std::filesystem::path>& cacheFile() const { return cacheFile_; }
    std::int64_t writtenLength() const { return writtenLength_; }
    void setWrittenLength(std::int64_t length) { writtenLength_ = length; }
    std::int64_t expectedLength() const { return expectedLength_; }
    void setExpectedLength(std::int64_t length) { expectedLength_ = length; }
    const std::vector<std::shared_ptr<NERange>>& failureRanges() const { return failureRanges_; }
    void setFailureRanges(std::vector<std::shared_ptr<NERange>> ranges) { failureRanges_ = std::move(ranges); }

private:
    std::optional<std::filesystem::path> cacheFile_;
    const std::string url_;
    std::optional<std::filesystem::path> cacheDirectory_;
    std::int64_t writtenLength_ = 0;
    std::int64_t expectedLength_ = 0;
    std::vector<std::shared_ptr<NERange>> failureRanges_;
};

} // namespace fardel
