#include "Fardel/NESliceTask.h"

#include "Fardel/Extensions/Folders.h"
#include "Fardel/Fardel.h"
#include "Fardel/Http/Error.h"
#include "Fardel/NEDownloader.h"
#include "Fardel/NELog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

SerialQueue& serialQueue()
{
    return *NEDownloader::shared().serialQueue();
}

// One positioned write of the whole slice, flushed to disk before it returns (the record that
// counts it comes after); 0 or the system error number. A link at the data file's place is
// never followed: the slice would land in whatever file it names.
int writeAt(const fs::path& file, std::uint64_t offset, const char* bytes, std::size_t count)
{
    bool created = false;
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        created = fd >= 0;
    }
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (n == 0) {
            error = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fdatasync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && created && !Folders::syncFolder(file.parent_path())) {
        error = EIO;
    }
    return error;
}

// Where the written bytes end: the handed-out part up to the unfinished ranges at its end.
std::int64_t endOfWrittenBytes(std::int64_t handedOut, const std::vector<std::shared_ptr<NERange>>& unfinished)
{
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

// Whether the folder's record and data file can be continued for this address and this file:
// the file the download began with is this one, the counts describe the file (none below zero
// or beyond its end, no unfinished range that is empty, longer than a slice (a fragment holds
// its whole range in memory) or outside what was handed out, not everything handed out while
// bytes are missing), and the data file holds every byte the record counts (a file emptied by
// a power loss does not).
bool canContinue(const NEFile& file, const NEEntity& entity, std::int64_t sliceSize)
{
    auto begun = file.readEntity();
    if (!begun || *begun != entity) {
        return false;
    }
    const std::int64_t fileLength = entity.length;
    const std::int64_t handedOut = file.expectedLength();
    const std::int64_t written = file.writtenLength();
    const auto& unfinished = file.failureRanges();
    if (handedOut < 0 || written < 0 || handedOut > fileLength || written > fileLength) {
        return false;
    }
    if (handedOut >= fileLength && unfinished.empty() && written < fileLength) {
        return false;
    }
    const bool strayRange = std::any_of(unfinished.begin(), unfinished.end(), [&](const auto& range) {
        const auto limit = static_cast<std::uint64_t>(handedOut);
        return range->length() == 0 || range->length() > static_cast<std::uint64_t>(sliceSize) ||
               range->location() > limit || range->length() > limit - range->location();
    });
    if (strayRange) {
        return false;
    }
    if (written == 0) {
        return true;
    }
    struct stat data;
    auto path = file.dataFile();
    return path && ::lstat(path->c_str(), &data) == 0 && S_ISREG(data.st_mode) &&
           data.st_size >= endOfWrittenBytes(handedOut, unfinished);
}

} // namespace

NESliceTask::NESliceTask(std::string url, NEEntity entity, std::string fileName)
    : url_(std::move(url)), downloadFileName_(std::move(fileName)), downloadFileLength_(entity.length),
      sliceBytesCount_(static_cast<std::int64_t>(Fardel::maxSliceBytesCount())), validator_(std::move(entity.validator))
{
}

NESliceTask::~NESliceTask() = default;

void NESliceTask::queued(void (NESliceTask::*step)())
{
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    serialQueue().async([weak, step] {
        if (auto self = weak.lock()) {
            ((*self).*step)();
        }
    });
}

void NESliceTask::resume()
{
    bool wasRunning = false;
    if (!isRunning_.compare_exchange_strong(wasRunning, true)) {
        return;
    }
    NELog::info("--------- 采用分片下载 ----------");
    NELog::info("下载地址：" + url_);
    NELog::info("文件名：" + downloadFileName_);
    NELog::info("文件大小：" + std::to_string(downloadFileLength_.load()));
    NELog::info("分片大小：" + std::to_string(sliceBytesCount_));
    NELog::info("-------------------");
    isCanceled_ = false;
    if (isSuspend_.exchange(false)) {
        std::weak_ptr<NESliceTask> weak = weak_from_this();
        serialQueue().async([weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->entityChanges_ = 0;
            if (!self->cacheFile_) {
                // Suspended with nothing in hand (finished or never sliced): a new download.
                self->slice();
                return;
            }
            // The fragments in hand go on: paused requests continue, failed ones fetch their
            // range again; one that completed while the transfer was suspended is written now.
            // A fragment that holds all its bytes while its answer has not ended yet goes on
            // too, so that the answer can end.
            auto inHand = self->fragments_;
            for (const auto& fragment : inHand) {
                const bool written = fragment->isCompleted() && !fragment->isRunning() && self->writeToFile(fragment);
                if (!written) {
                    fragment->resume();
                }
            }
            self->resumeNextFragments();
        });
    } else {
        queued(&NESliceTask::beginSlicing);
    }
}

void NESliceTask::beginSlicing()
{
    entityChanges_ = 0;
    slice();
}

void NESliceTask::slice()
{
    cacheFile_ = std::make_unique<NEFile>(url_);
    if (!holdCacheFolder()) {
        return;
    }
    const NEEntity entity{downloadFileLength_, validator_};
    if (!canContinue(*cacheFile_, entity, sliceBytesCount_)) {
        // Nothing the folder holds belongs to this download of this file: from the first byte,
        // into a new data file.
        cacheFile_->discardContents();
        if (!cacheFile_->writeEntity(entity)) {
            NELog::error(downloadFileName_ + ": 更新配置文件失败！" + cacheFile_->cacheDirectory().value_or("").string());
        }
    }
    downloadPosition_ = cacheFile_->expectedLength();
    const std::int64_t written = cacheFile_->writtenLength();
    setProgress(written);
    failureRanges_ = cacheFile_->failureRanges();
    if (written < downloadFileLength_) {
        queued(&NESliceTask::resumeNextFragments);
    } else {
        queued(&NESliceTask::finish);
    }
}

bool NESliceTask::holdCacheFolder()
{
    const auto& folder = cacheFile_->cacheDirectory();
    if (!folder || (cacheFolderLock_.isLocked() && cacheFolderLock_.folder() == *folder)) {
        return true; // without a folder every write fails in its turn
    }
    if (cacheFolderLock_.tryLock(*folder) != FolderLock::Outcome::HeldElsewhere) {
        return true;
    }
    // Another download (of this address, or of another with the same path) works in the
    // folder: it is not joined, and nothing of it is touched.
    const std::string message = downloadFileName_ + ": 缓存目录正被另一个下载使用！" + folder->string();
    cacheFile_.reset();
    fail(message);
    return false;
}

void NESliceTask::fail(const std::string& message)
{
    isRunning_ = false;
    NELog::error(message);
    if (auto handler = completeHandler()) {
        handler(std::nullopt, NEError{message, -999});
    }
}

void NESliceTask::entityChanged(const std::shared_ptr<NEFragment>& fragment, const NEEntity& entity)
{
    if (isSuspend_ || isCanceled_ || !cacheFile_ ||
        std::find(fragments_.begin(), fragments_.end(), fragment) == fragments_.end()) {
        return; // stopped meanwhile: a fresh attempt after the resume finds the change again
    }
    if (static_cast<std::uint64_t>(++entityChanges_) > Fardel::maxRetryConnectCount()) {
        // A server whose file changes all the time: its answers count as failed attempts.
        fragment->failAttempt(NEError{NEHTTPErrorDomain, NEHTTPErrorBadServerResponse});
        return;
    }
    NELog::warn(downloadFileName_ + ": 服务器上的文件已改变，从第一个字节重新下载！");
    for (const auto& inHand : fragments_) {
        inHand->cancel();
    }
    fragments_.clear();
    failureRanges_.clear();
    downloadFileLength_ = entity.length;
    validator_ = entity.validator;
    slice(); // finds the record of another file, and starts over
}

void NESliceTask::resumeNextFragments()
{
    if (!cacheFile_) {
        return;
    }
    if (cacheFile_->writtenLength() >= downloadFileLength_) {
        queued(&NESliceTask::finish);
        return;
    }
    if (isCanceled_ || isSuspend_ || shouldSuspendTask()) {
        return;
    }
    const std::size_t limit = Fardel::maxConcurrentThreadCount();
    std::vector<std::shared_ptr<NEFragment>> newFragments;
    std::vector<std::shared_ptr<NERange>> newRanges;
    auto slotsInUse = [&] { return newFragments.size() + fragments_.size(); };

    while (downloadPosition_ < downloadFileLength_ && slotsInUse() < limit) {
        auto range = NERange::range(static_cast<std::uint64_t>(downloadPosition_), static_cast<std::uint64_t>(sliceBytesCount_));
        if (range->upperBound() > static_cast<std::uint64_t>(downloadFileLength_)) {
            range->setLength(static_cast<std::uint64_t>(downloadFileLength_ - downloadPosition_));
        }
        newFragments.push_back(std::make_shared<NEFragment>(url_, range, NEEntity{downloadFileLength_, validator_}));
        newRanges.push_back(range);
        downloadPosition_ += static_cast<std::int64_t>(range->length());
    }
    if (slotsInUse() < limit) {
        for (const auto& range : failureRanges_) {
            if (!isFragmentRunning(*range)) {
                newFragments.push_back(std::make_shared<NEFragment>(url_, range, NEEntity{downloadFileLength_, validator_}));
                if (slotsInUse() >= limit) {
                    break;
                }
            }
        }
    }
    failureRanges_.insert(failureRanges_.end(), newRanges.begin(), newRanges.end());
    fragments_.insert(fragments_.end(), newFragments.begin(), newFragments.end());
    // Started right here rather than queued, so that no other step can see a new fragment
    // before it has been started.
    for (const auto& fragment : newFragments) {
        resume(fragment);
    }
}

bool NESliceTask::shouldSuspendTask()
{
    std::size_t stopped = 0;
    for (const auto& fragment : fragments_) {
        if (!fragment->isRunning() && !fragment->isCompleted()) {
            ++stopped;
        }
    }
    if (stopped == 0 || stopped != fragments_.size()) {
        return false;
    }
    isRunning_ = false;
    isSuspend_ = true;
    const char message[] = "下载中止，可能由于网络断开连接";
    NELog::error(message);
    if (auto handler = completeHandler()) {
        handler(std::nullopt, NEError{message, -999});
    }
    return true;
}

bool NESliceTask::isFragmentRunning(const NERange& range) const
{
    return std::any_of(fragments_.begin(), fragments_.end(), [&](const std::shared_ptr<NEFragment>& fragment) {
        return fragment->range()->location() == range.location() && fragment->range()->length() == range.length();
    });
}

void NESliceTask::resume(const std::shared_ptr<NEFragment>& fragment)
{
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    std::weak_ptr<NEFragment> weakFragment = fragment;
    unsigned long generation = 0;
    {
        std::lock_guard lock(progressMutex_);
        generation = progressGeneration_;
    }
    fragment->setProgressHandler([weak, generation](std::int64_t count, std::int64_t, std::int64_t) {
        if (auto self = weak.lock()) {
            self->updateProgress(count, generation);
        }
    });
    fragment->setResultHandler([weak, weakFragment](std::optional<NEError> error) {
        serialQueue().async([weak, weakFragment, error] {
            auto self = weak.lock();
            auto fragment = weakFragment.lock();
            if (self && fragment) {
                self->complete(fragment, error);
            }
        });
    });
    fragment->setEntityChangedHandler([weak, weakFragment](NEEntity entity) {
        serialQueue().async([weak, weakFragment, entity = std::move(entity)] {
            auto self = weak.lock();
            auto fragment = weakFragment.lock();
            if (self && fragment) {
                self->entityChanged(fragment, entity);
            }
        });
    });
    if (!isSuspend_ && !isCanceled_) {
        fragment->resume();
    }
}

void NESliceTask::complete(const std::shared_ptr<NEFragment>& fragment, const std::optional<NEError>& error)
{
    if (isSuspend_ || isCanceled_) {
        return;
    }
    if (std::find(fragments_.begin(), fragments_.end(), fragment) == fragments_.end()) {
        return; // from before a cancel
    }
    if (error) {
        NELog::error(downloadFileName_ + ": 分片下载失败！" + fragment->range()->description());
    } else {
        std::weak_ptr<NESliceTask> weak = weak_from_this();
        serialQueue().async([weak, fragment] {
            if (auto self = weak.lock()) {
                self->writeToFile(fragment);
            }
        });
    }
    queued(&NESliceTask::resumeNextFragments);
}

bool NESliceTask::writeToFile(const std::shared_ptr<NEFragment>& fragment)
{
    if (!cacheFile_ || std::find(fragments_.begin(), fragments_.end(), fragment) == fragments_.end()) {
        return false;
    }
    auto bytes = fragment->takeFragmentData();
    if (!bytes) {
        return false; // started again meanwhile, or its answer has not ended
    }
    const auto& range = fragment->range();
    int error = ENOENT;
    if (bytes->size() != range->length()) {
        // The slice's buffer could not be had, so its bytes were not kept: nothing to write.
        error = ENOMEM;
    } else if (auto dataFile = cacheFile_->dataFile()) {
        error = writeAt(*dataFile, range->location(), bytes->data(), bytes->size());
    }
    bytes->release();
    if (error != 0) {
        // Not written, so not counted: the range is fetched again.
        NELog::error(downloadFileName_ + ": 分片下载失败！" + range->description());
        fragment->failAttempt(Http::fileError(error));
        return true;
    }
    std::erase(fragments_, fragment);
    std::erase(failureRanges_, range);
    cacheFile_->setWrittenLength(cacheFile_->writtenLength() + static_cast<std::int64_t>(range->length()));
    cacheFile_->setFailureRanges(failureRanges_);
    cacheFile_->setExpectedLength(downloadPosition_);
    if (!cacheFile_->synchronize()) {
        NELog::error(downloadFileName_ + ": 更新配置文件失败！" + range->description());
    }
    return true;
}

void NESliceTask::finish()
{
    // A cancel that came after this step was queued wins: its own step clears the cache, and a
    // cancelled transfer delivers nothing.
    if (!cacheFile_ || finishing_ || isCanceled_) {
        return;
    }
    finishing_ = true;
    std::optional<fs::path> delivered;
    int error = ENOENT;
    if (auto dataFile = cacheFile_->dataFile()) {
        // Exactly the file's length: nothing beyond its end is delivered.
        struct stat data;
        if (::lstat(dataFile->c_str(), &data) == 0 && data.st_size > downloadFileLength_ &&
            ::truncate(dataFile->c_str(), downloadFileLength_) != 0) {
            error = errno;
        } else {
            auto moved = Folders::moveToUniqueName(*dataFile, downloadFileName_, Folders::systemTemporaryDirectory());
            delivered = moved.path;
            error = moved.systemError;
        }
    }
    if (delivered) {
        // The record goes before the handler runs: the file has left the cache folder, and a
        // record that outlived it would describe a file that is no longer there.
        clear();
    } else {
        // The finished file stays with its record, so that the next resume delivers it
        // without fetching anything.
        cacheFolderLock_.unlock();
        cacheFile_.reset();
        finishing_ = false;
    }
    isRunning_ = false;
    isSuspend_ = false;
    isCanceled_ = false;
    auto handler = completeHandler();
    if (!handler) {
        return;
    }
    if (delivered) {
        handler(delivered, std::nullopt);
    } else {
        handler(std::nullopt, Http::fileError(error));
    }
}

void NESliceTask::clear()
{
    if (cacheFile_ && cacheFile_->cacheDirectory()) {
        std::error_code error;
        if (fs::exists(*cacheFile_->cacheDirectory(), error)) {
            fs::remove_all(*cacheFile_->cacheDirectory(), error);
            if (error) {
                NELog::error(downloadFileName_ + ": 文件缓存清理失败！" + cacheFile_->cacheDirectory()->string());
            }
        }
    }
    cacheFolderLock_.unlock();
    for (const auto& fragment : fragments_) {
        fragment->cancel();
    }
    fragments_.clear();
    failureRanges_.clear();
    downloadPosition_ = 0;
    cacheFile_.reset();
    finishing_ = false;
}

void NESliceTask::suspend()
{
    suspend(nullptr);
}

void NESliceTask::suspend(NESuspendHandler handler)
{
    isSuspend_ = true;
    isRunning_ = false;
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    serialQueue().async([weak, handler = std::move(handler)] {
        if (auto self = weak.lock()) {
            for (const auto& fragment : self->fragments_) {
                fragment->suspend();
            }
        }
        if (handler) {
            handler();
        }
    });
}

void NESliceTask::cancel()
{
    isCanceled_ = true;
    isRunning_ = false;
    isSuspend_ = false; // a later resume starts from the first byte, not from fragments in hand
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    serialQueue().async([weak] {
        if (auto self = weak.lock()) {
            for (const auto& fragment : self->fragments_) {
                fragment->cancel();
            }
            // Right here, not queued: a resume right after the cancel queues its slice behind
            // this step, and must find the cleared state.
            self->clear();
        }
    });
}

bool NESliceTask::isRunning()
{
    return isRunning_;
}

void NESliceTask::isSliceDownloadEnabled(NESliceVerdictHandler handler)
{
    if (handler) {
        handler(true, std::nullopt);
    }
}

NEProgressHandler NESliceTask::progressHandler()
{
    std::lock_guard lock(handlerMutex_);
    return progressHandler_;
}

void NESliceTask::setProgressHandler(NEProgressHandler handler)
{
    std::lock_guard lock(handlerMutex_);
    progressHandler_ = std::move(handler);
}

NECompleteHandler NESliceTask::completeHandler()
{
    std::lock_guard lock(handlerMutex_);
    return completeHandler_;
}

void NESliceTask::setCompleteHandler(NECompleteHandler handler)
{
    std::lock_guard lock(handlerMutex_);
    completeHandler_ = std::move(handler);
}

unsigned long NESliceTask::setProgress(std::int64_t value)
{
    std::lock_guard lock(progressMutex_);
    progress_ = value;
    overflowReported_ = false;
    return ++progressGeneration_;
}

void NESliceTask::updateProgress(std::int64_t count, unsigned long generation)
{
    std::int64_t value = 0;
    const std::int64_t fileLength = downloadFileLength_;
    {
        std::lock_guard lock(progressMutex_);
        if (generation != progressGeneration_) {
            return; // a fragment of an earlier start
        }
        progress_ += count;
        value = progress_;
        if (progress_ > fileLength) {
            if (overflowReported_) {
                return;
            }
            overflowReported_ = true;
        } else if (isSuspend_ || isCanceled_) {
            return;
        } else {
            // One handler call at a time: a thread that finds another one delivering leaves
            // its newer count to that one.
            if (deliveringProgress_) {
                progressPending_ = true;
                return;
            }
            deliveringProgress_ = true;
        }
    }
    if (value > fileLength) {
        cancel();
        char text[512];
        std::snprintf(text, sizeof text, "%s: 下载进度异常！进度值(%lld)大于文件总长度(%lld)", downloadFileName_.c_str(),
                      static_cast<long long>(value), static_cast<long long>(fileLength));
        NELog::error(text);
        if (auto handler = completeHandler()) {
            handler(std::nullopt, NEError{text, -999});
        }
        return;
    }
    deliverProgress(value);
}

void NESliceTask::deliverProgress(std::int64_t value)
{
    for (;;) {
        const std::int64_t fileLength = downloadFileLength_;
        if (auto handler = progressHandler()) {
            handler(0, value, fileLength);
        }
        std::lock_guard lock(progressMutex_);
        if (!progressPending_ || isSuspend_ || isCanceled_ || progress_ > fileLength) {
            progressPending_ = false;
            deliveringProgress_ = false;
            return;
        }
        progressPending_ = false;
        value = progress_;
    }
}
