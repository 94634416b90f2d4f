/*
 * Keeps on disk what a sliced download needs to go on in a later run: a folder per address path,
 * holding the record of counts and unfinished ranges, the entity the download began with, and the
 * data file. Construction settles the folder, then the record file, then loads the record, each
 * step relying on the one before. Updates go through a Snapshot, which is written without touching
 * the object. Before old bytes are reused, canContinue() weighs the loaded counts against the
 * stored entity and the data file; discardContents() goes back to an empty start.
 */
#include "Fardel/NEFile.h"

#include "Fardel/Extensions/Folders.h"
#include "Fardel/Extensions/StableHash.h"
#include "Fardel/Fardel.h"
#include "Fardel/NELog.h"
#include "Support/PropertyList.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardel {

namespace fs = std::filesystem;

namespace {

constexpr char dataFileName[] = "download.data";
constexpr char entityFileName[] = "entity.plist";
constexpr char entityLengthKey[] = "Length";
constexpr char entityValidatorKey[] = "Validator";

// Where the written bytes end: the handed-out part up to the unfinished ranges at its end.
std::int64_t endOfWrittenBytes(std::int64_t handedOut, const std::vector<std::shared_ptr<NERange>>& unfinished)
{
    // Steps back over unfinished ranges that touch the end: with 100 bytes handed out and 60 to 80
    // and 80 to 100 unfinished, the end moves from 100 to 80 to 60. The scan repeats because the
    // ranges may come in any order. A hole further down, such as 20 to 40, is left alone, since
    // written bytes follow it. Empty ranges are passed over, as they would set moved without
    // lowering the end and the loop would not finish.
    std::int64_t end = handedOut;
    for (bool moved = true; moved && end > 0;) {
        moved = false;
        for (const auto& range : unfinished) {
            if (range->length() > 0 && static_cast<std::int64_t>(range->upperBound()) == end) {
                end = static_cast<std::int64_t>(range->location());
                moved = true;
            }
        }
    }
    return end;
}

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
    // This replaces even a folder chosen earlier, whereas with a writable support folder an
    // earlier choice is kept.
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
    // Without O_TRUNC, a record that appears between the check and this call keeps its contents.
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
    // The folder is named after the address's path alone, so another address can lead to the same
    // folder; its record is not taken over and the counts stay as they were.
    auto address = record->find(urlKey);
    if (address == record->end() || address->second.string() == nullptr || *address->second.string() != url_) {
        return;
    }
    // A count that is missing or no integer reads as 0.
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
    return synchronize(snapshot()) == 0;
}

// Ranges are copied as texts, so later changes to the range objects do not reach a record that is
// still waiting to be written.
NEFile::Snapshot NEFile::snapshot()
{
    checkCacheFileExisted(); // names the record file
    Snapshot record{url_, cacheDirectory_, cacheFile_, writtenLength_, expectedLength_, {}};
    for (const auto& range : failureRanges_) {
        record.failureRanges.push_back(range->rangeText());
    }
    return record;
}

int NEFile::synchronize(const Snapshot& record)
{
    PlistArray ranges;
    for (const auto& text : record.failureRanges) {
        ranges.emplace_back(text);
    }
    PlistDictionary dictionary;
    dictionary[urlKey] = record.url;
    dictionary[writtenLengthKey] = static_cast<long long>(record.writtenLength);
    dictionary[expectedLengthKey] = static_cast<long long>(record.expectedLength);
    dictionary[failureRangesKey] = std::move(ranges);
    PlistValue value(std::move(dictionary));
    // Replaced in one step, then the folder flushed, so that the new record is the one a later
    // run finds.
    int error = record.cacheFile ? 0 : ENOENT;
    // The writer reports failure by a non-empty text; when it leaves no error number, EIO stands
    // in, so that a failure never returns 0.
    if (error == 0 && !writePropertyListAtomically(*record.cacheFile, value, &error).empty() && error == 0) {
        error = EIO;
    }
    if (error == 0) {
        // Cleared first, so that an older errno is not reported as the reason for a failed flush.
        errno = 0;
        if (!Folders::syncFolder(*record.cacheDirectory)) {
            error = errno != 0 ? errno : EIO;
        }
    }
    if (error != 0) {
        NELog::info(describePropertyList(value));
    }
    return error;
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
    // One field that is missing or of the wrong type voids the whole entity, and canContinue()
    // then refuses the old bytes.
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
    // The folder is flushed only after the file has been replaced; both must succeed.
    return writePropertyListAtomically(*cacheDirectory_ / entityFileName, PlistValue(std::move(stored))).empty() &&
           Folders::syncFolder(*cacheDirectory_);
}

bool NEFile::canContinue(const NEEntity& entity, std::int64_t sliceSize) const
{
    auto begun = readEntity();
    if (!begun || *begun != entity) {
        return false;
    }
    const std::int64_t fileLength = entity.length;
    const std::int64_t handedOut = expectedLength_;
    const std::int64_t written = writtenLength_;
    const auto& unfinished = failureRanges_;
    if (handedOut < 0 || written < 0 || handedOut > fileLength || written > fileLength) {
        return false;
    }
    // Everything was handed out and nothing is listed as unfinished, yet bytes are missing: no
    // range would be left to fetch them.
    if (handedOut >= fileLength && unfinished.empty() && written < fileLength) {
        return false;
    }
    // The location is tested before the subtraction, because limit - location is unsigned and
    // would wrap if the location lay beyond the limit. Comparing the length with the remaining
    // room also avoids a sum that could overflow: with 100 handed out, a range at 90 of length 20
    // is stray, as 20 exceeds 10.
    const bool strayRange = std::any_of(unfinished.begin(), unfinished.end(), [&](const auto& range) {
        const auto limit = static_cast<std::uint64_t>(handedOut);
        return range->length() == 0 || range->length() > static_cast<std::uint64_t>(sliceSize) ||
               range->location() > limit || range->length() > limit - range->location();
    });
    if (strayRange) {
        return false;
    }
    // With nothing written there are no bytes to vouch for, so the data file may be missing.
    if (written == 0) {
        return true;
    }
    struct stat data;
    auto path = dataFile();
    // lstat does not follow links, so a symbolic link in the data file's place is refused. The
    // file need only reach the last written byte: with 100 handed out and 80 to 100 unfinished, 80
    // bytes are enough.
    return path && ::lstat(path->c_str(), &data) == 0 && S_ISREG(data.st_mode) &&
           data.st_size >= endOfWrittenBytes(handedOut, unfinished);
}

// The counts are reset before the folder is looked at, so they are forgotten even when there is no
// folder.
void NEFile::discardContents()
{
    writtenLength_ = 0;
    expectedLength_ = 0;
    failureRanges_.clear();
    if (!cacheDirectory_) {
        return;
    }
    // The names are gathered first because removing entries during the iteration would leave it
    // unspecified which ones are still visited.
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(*cacheDirectory_, error)) {
        entries.push_back(entry.path());
    }
    for (const auto& entry : entries) {
        fs::remove_all(entry, error);
    }
    // The record file went with the rest, so an empty one is put back.
    createCacheFile();
}

} // namespace fardel
