#include "Fardel/NEFile.h"

#include "Fardel/Extensions/Folders.h"
#include "Fardel/Extensions/StableHash.h"
#include "Fardel/Fardel.h"
#include "Fardel/NELog.h"
#include "Support/PropertyList.h"

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char dataFileName[] = "download.data";
constexpr char entityFileName[] = "entity.plist";
constexpr char entityLengthKey[] = "Length";
constexpr char entityValidatorKey[] = "Validator";

} // namespace

NEFile::NEFile(std::string url) : url_(std::move(url))
{
    createCacheDirectory();
    createCacheFile();
    readFromDisk();
}

bool NEFile::checkCacheDirectoryExisted()
{
    const std::string component = stableHashOfURLPath(url_);
    auto support = Folders::applicationSupportDirectory();
    if (!cacheDirectory_ && support) {
        cacheDirectory_ = *support / component;
    }
    if (!support || !Folders::isWritableDirectory(*support)) {
        // The temporary counterpart, still one folder per download, so that downloads never
        // share a record.
        if (auto temporary = Folders::temporaryDirectory()) {
            cacheDirectory_ = *temporary / component;
        }
    }
    std::error_code error;
    return cacheDirectory_ && fs::is_directory(*cacheDirectory_, error);
}

void NEFile::createCacheDirectory()
{
    if (checkCacheDirectoryExisted() || !cacheDirectory_) {
        return;
    }
    std::error_code error;
    fs::create_directories(*cacheDirectory_, error);
    if (error) {
        NELog::error(cacheDirectory_->string() + ": " + error.message());
    }
}

bool NEFile::checkCacheFileExisted()
{
    if (!cacheFile_ && cacheDirectory_) {
        cacheFile_ = *cacheDirectory_ / "temp.plist";
    }
    std::error_code error;
    return cacheFile_ && fs::exists(*cacheFile_, error);
}

void NEFile::createCacheFile()
{
    if (checkCacheFileExisted() || !cacheFile_) {
        return;
    }
    int fd = ::open(cacheFile_->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
    }
}

void NEFile::readFromDisk()
{
    if (!checkCacheFileExisted()) {
        return;
    }
    auto record = readPropertyListDictionary(*cacheFile_);
    if (!record) {
        return;
    }
    auto address = record->find(urlKey);
    if (address == record->end() || address->second.string() == nullptr || *address->second.string() != url_) {
        return;
    }
    auto integer = [&](const char* key) -> std::int64_t {
        auto found = record->find(key);
        if (found == record->end()) {
            return 0;
        }
        return found->second.integerValue().value_or(0);
    };
    writtenLength_ = integer(writtenLengthKey);
    expectedLength_ = integer(expectedLengthKey);
    failureRanges_.clear();
    if (auto ranges = record->find(failureRangesKey); ranges != record->end() && ranges->second.array() != nullptr) {
        for (const auto& entry : *ranges->second.array()) {
            if (entry.string() == nullptr) {
                continue;
            }
            if (auto pair = NERange::fromText(*entry.string())) {
                failureRanges_.push_back(NERange::range(*pair));
            }
        }
    }
}

bool NEFile::synchronize()
{
    createCacheFile();
    PlistArray ranges;
    for (const auto& range : failureRanges_) {
        ranges.emplace_back(range->rangeText());
    }
    PlistDictionary record;
    record[urlKey] = url_;
    record[writtenLengthKey] = static_cast<long long>(writtenLength_);
    record[expectedLengthKey] = static_cast<long long>(expectedLength_);
    record[failureRangesKey] = std::move(ranges);
    PlistValue value(std::move(record));
    if (!cacheFile_ || !writePropertyListAtomically(*cacheFile_, value).empty() || !Folders::syncFolder(*cacheDirectory_)) {
        NELog::info(describePropertyList(value));
        return false;
    }
    return true;
}

std::optional<fs::path> NEFile::dataFile() const
{
    if (!cacheDirectory_) {
        return std::nullopt;
    }
    return *cacheDirectory_ / dataFileName;
}

std::optional<NEEntity> NEFile::readEntity() const
{
    if (!cacheDirectory_) {
        return std::nullopt;
    }
    auto stored = readPropertyListDictionary(*cacheDirectory_ / entityFileName);
    if (!stored) {
        return std::nullopt;
    }
    auto address = stored->find(urlKey);
    auto length = stored->find(entityLengthKey);
    auto validator = stored->find(entityValidatorKey);
    if (address == stored->end() || address->second.string() == nullptr || *address->second.string() != url_ ||
        length == stored->end() || !length->second.integerValue() || validator == stored->end() ||
        validator->second.string() == nullptr) {
        return std::nullopt;
    }
    return NEEntity{*length->second.integerValue(), *validator->second.string()};
}

bool NEFile::writeEntity(const NEEntity& entity) const
{
    if (!cacheDirectory_) {
        return false;
    }
    PlistDictionary stored;
    stored[urlKey] = url_;
    stored[entityLengthKey] = static_cast<long long>(entity.length);
    stored[entityValidatorKey] = entity.validator;
    return writePropertyListAtomically(*cacheDirectory_ / entityFileName, PlistValue(std::move(stored))).empty() &&
           Folders::syncFolder(*cacheDirectory_);
}

void NEFile::discardContents()
{
    writtenLength_ = 0;
    expectedLength_ = 0;
    failureRanges_.clear();
    if (!cacheDirectory_) {
        return;
    }
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(*cacheDirectory_, error)) {
        entries.push_back(entry.path());
    }
    for (const auto& entry : entries) {
        fs::remove_all(entry, error);
    }
    createCacheFile();
}
