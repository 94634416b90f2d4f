#pragma once

#include "Fardel/NERange.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The slice cache record "temp.plist" of one sliced download and the folder it lives in:
// application-support folder / bundle identifier / "Fardel" / hash of the address's path, or
// the temporary counterpart when the support folder is not writable. The record is an XML
// property list with "URL", "WrittenLength", "ExpectedLength" and "FailureRanges", replaced in
// one step at every update. Used only on the library's serial queue.
class NEFile {
public:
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
