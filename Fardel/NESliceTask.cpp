#include "Fardel/NESliceTask.h"

#include "Fardel/Dispatch/TimerQueue.h"
#include "Fardel/Extensions/Folders.h"
#include "Fardel/Failures.h"
#include "Fardel/Fardel.h"
#include "Fardel/Http/Error.h"
#include "Fardel/NEDownloader.h"
#include "Fardel/NELog.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace fardel {

namespace fs = std::filesystem;

namespace {

SerialQueue& serialQueue()
{
    return *NEDownloader::shared().serialQueue();
}

// How long a cache folder locked by another transfer is waited for before the download fails.
constexpr int lockGraceAttempts = 5;
constexpr double lockGraceSeconds = 0.02;

} // namespace

NESliceTask::NESliceTask(std::string url, NEEntity entity, std::string fileName)
    : url_(std::move(url)), downloadFileName_(std::move(fileName)), downloadFileLength_(entity.length),
      sliceBytesCount_(static_cast<std::int64_t>(Fardel::maxSliceBytesCount())),
      writer_(std::make_shared<NESliceWriter>()), validator_(std::move(entity.validator))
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

template <typename Step> void NESliceTask::queuedFor(const std::weak_ptr<NEFragment>& fragment, Step step)
{
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    serialQueue().async([weak, fragment, step = std::move(step)] {
        auto self = weak.lock();
        auto held = fragment.lock();
        if (self && held) {
            step(*self, held);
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
    if (!isSuspend_) {
        queued(&NESliceTask::beginSlicing);
        return;
    }
    // The suspension ends on the queue, so that a step queued before this resume still finds
    // the transfer suspended.
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    serialQueue().async([weak] {
        auto self = weak.lock();
        if (!self || !self->isRunning_) {
            return; // suspended or cancelled again meanwhile
        }
        self->isSuspend_ = false;
        self->entityChanges_ = 0;
        self->haltError_.reset(); // resumed before the end was reported: it goes on instead
        if (!self->scheduler_) {
            // Suspended with nothing in hand (finished or never sliced): a new download.
            self->slice();
            return;
        }
        // The fragments in hand go on: paused requests continue, failed ones fetch their range
        // again; one that became whole while the transfer was suspended is written now.
        auto inHand = self->scheduler_->fragments();
        for (const auto& fragment : inHand) {
            if (fragment->state() == NEFragment::State::Whole) {
                self->arrived(fragment);
            } else {
                fragment->resume();
            }
        }
        self->resumeNextFragments();
    });
}

void NESliceTask::beginSlicing()
{
    entityChanges_ = 0;
    lockAttempts_ = 0;
    slice();
}

void NESliceTask::slice()
{
    cacheFile_ = std::make_unique<NEFile>(url_);
    if (!holdCacheFolder()) {
        return;
    }
    const NEEntity entity{downloadFileLength_, validator_};
    bool afresh = false;
    recordGeneration_ = writer_->replaceContents([&] {
        afresh = !cacheFile_->canContinue(entity, sliceBytesCount_);
        if (afresh) {
            // Nothing the folder holds belongs to this download of this file: from the first
            // byte, into a new data file.
            cacheFile_->discardContents();
        }
    });
    if (afresh) {
        // On the writer's queue, so on disk before any record that counts a range of this file.
        writer_->writeEntity(*cacheFile_, entity, recordGeneration_,
                             downloadFileName_ + ": 更新配置文件失败！" +
                                 cacheFile_->cacheDirectory().value_or("").string());
    }
    const std::int64_t written = cacheFile_->writtenLength();
    setProgress(written);
    scheduler_ = std::make_unique<NESliceScheduler>(url_, entity, sliceBytesCount_, cacheFile_->expectedLength(),
                                                    cacheFile_->failureRanges(),
                                                    cacheFile_->dataFile().value_or(fs::path()), writer_);
    if (written < downloadFileLength_) {
        queued(&NESliceTask::resumeNextFragments);
    } else {
        queued(&NESliceTask::finish);
    }
}

bool NESliceTask::holdCacheFolder()
{
    const auto folder = cacheFile_->cacheDirectory();
    if (!folder || (cacheFolderLock_.isLocked() && cacheFolderLock_.folder() == *folder)) {
        return true; // without a folder every write fails in its turn
    }
    if (cacheFolderLock_.tryLock(*folder) != FolderLock::Outcome::HeldElsewhere) {
        lockAttempts_ = 0;
        return true;
    }
    cacheFile_.reset();
    if (++lockAttempts_ <= lockGraceAttempts) {
        // A transfer of a handle that was just let go may still be on its way out: a moment
        // later its lock is gone.
        std::weak_ptr<NESliceTask> weak = weak_from_this();
        TimerQueue::after(lockGraceSeconds, [weak] {
            if (auto self = weak.lock(); self && self->isRunning_ && !self->isCanceled_ && !self->isSuspend_) {
                self->queued(&NESliceTask::slice);
            }
        });
        return false;
    }
    // Another download (of this address, or of another with the same path) works in the
    // folder: it is not joined, and nothing of it is touched.
    lockAttempts_ = 0;
    fail(downloadFileName_ + ": 缓存目录正被另一个下载使用！" + folder->string());
    return false;
}

void NESliceTask::fail(const std::string& message)
{
    isRunning_ = false;
    NELog::error(message);
    if (auto handler = completeHandler()) {
        handler(std::nullopt, fardelError(NEFardelErrorCacheFolderInUse, message));
    }
}

void NESliceTask::resumeNextFragments()
{
    if (!cacheFile_ || !scheduler_) {
        return;
    }
    if (cacheFile_->writtenLength() >= downloadFileLength_) {
        queued(&NESliceTask::finish);
        return;
    }
    if (isCanceled_ || isSuspend_) {
        return;
    }
    if (shouldSuspendTask()) {
        return;
    }
    // Started right here rather than queued, so that no other step can see a new fragment
    // before it has been started.
    for (const auto& fragment : scheduler_->handOut(Fardel::maxConcurrentThreadCount())) {
        resume(fragment);
    }
}

bool NESliceTask::shouldSuspendTask()
{
    if (!scheduler_->everyFragmentFailed()) {
        return false;
    }
    halt(fardelError(NEFardelErrorNetworkConnectionLost, "下载中止，可能由于网络断开连接"));
    return true;
}

void NESliceTask::halt(NEError error)
{
    if (isSuspend_ || isCanceled_) {
        return; // stopped already: a resume meets the cause again
    }
    isRunning_ = false;
    isSuspend_ = true;
    if (scheduler_) {
        for (const auto& fragment : scheduler_->fragments()) {
            fragment->suspend();
        }
    }
    if (!error.message.empty()) {
        NELog::error(error.message);
    }
    haltError_ = std::move(error);
    reportHalt();
}

void NESliceTask::reportHalt()
{
    // Only once the ranges on their way to disk have landed and the record counts every range
    // on disk, so that whoever learns of the end finds the record as the download left it.
    const bool settled = !recordInFlight_ && onDisk_.empty() && (!scheduler_ || scheduler_->arrivedFragments().empty());
    if (!haltError_ || !settled) {
        return;
    }
    NEError error = std::move(*haltError_);
    haltError_.reset();
    if (auto handler = completeHandler()) {
        handler(std::nullopt, error);
    }
}

void NESliceTask::resume(const std::shared_ptr<NEFragment>& fragment)
{
    std::weak_ptr<NESliceTask> weak = weak_from_this();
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
    std::weak_ptr<NEFragment> weakFragment = fragment;
    fragment->setResultHandler([weak, weakFragment](std::optional<NEError> error) {
        if (auto self = weak.lock()) {
            self->queuedFor(weakFragment, [error](NESliceTask& task, const auto& held) { task.complete(held, error); });
        }
    });
    fragment->setEntityChangedHandler([weak, weakFragment](NEEntity entity) {
        if (auto self = weak.lock()) {
            self->queuedFor(weakFragment,
                            [entity](NESliceTask& task, const auto& held) { task.entityChanged(held, entity); });
        }
    });
    fragment->setFailureHandler([weak, weakFragment](NEError error) {
        if (auto self = weak.lock()) {
            self->queuedFor(weakFragment,
                            [error](NESliceTask& task, const auto& held) { task.fragmentFailed(held, error); });
        }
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
    if (!scheduler_ || !scheduler_->holds(fragment)) {
        return; // from before a cancel
    }
    if (error) {
        NELog::error(downloadFileName_ + ": 分片下载失败！" + fragment->range()->description());
        queued(&NESliceTask::resumeNextFragments);
        return;
    }
    arrived(fragment);
}

void NESliceTask::arrived(const std::shared_ptr<NEFragment>& fragment)
{
    // The range gives its slot up at once, so that the next range starts while this one goes to
    // disk; the record lists it among the unfinished until it is on disk and counted.
    scheduler_->arrived(fragment);
    writeToFile(fragment);
    resumeNextFragments();
}

void NESliceTask::writeToFile(const std::shared_ptr<NEFragment>& fragment)
{
    auto file = fragment->beginCommit();
    if (!file) {
        return;
    }
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    std::weak_ptr<NEFragment> weakFragment = fragment;
    writer_->flush(std::move(file), [weak, weakFragment](int error) {
        if (auto self = weak.lock()) {
            self->queuedFor(weakFragment,
                            [error](NESliceTask& task, const auto& held) { task.recordWritten(held, error); });
        }
    });
}

void NESliceTask::recordWritten(const std::shared_ptr<NEFragment>& fragment, int error)
{
    if (!scheduler_ || !scheduler_->holds(fragment)) {
        return; // cancelled, or started over, meanwhile
    }
    if (error != 0) {
        // Not on disk, so not counted: the range is fetched again once the disk is mended.
        NELog::error(downloadFileName_ + ": 分片下载失败！" + fragment->range()->description());
        fragment->cancel();
        scheduler_->drop(fragment);
        halt(diskFailure(downloadFileName_, error));
        reportHalt(); // this range may have been the last one an earlier end waited for
        return;
    }
    onDisk_.push_back(fragment);
    recordNext();
}

void NESliceTask::recordNext()
{
    // One record write at a time. Each counts every range that is on disk by then and is
    // taken after the fragments that the write before let start, so that every record lists
    // all that was handed out before it.
    if (recordInFlight_ || !scheduler_ || !cacheFile_) {
        return;
    }
    std::string counted;
    for (const auto& fragment : onDisk_) {
        if (!scheduler_->holds(fragment)) {
            continue;
        }
        const auto& range = fragment->range();
        scheduler_->written(fragment);
        cacheFile_->setWrittenLength(cacheFile_->writtenLength() + static_cast<std::int64_t>(range->length()));
        counted = range->description();
    }
    onDisk_.clear();
    if (counted.empty()) {
        return;
    }
    cacheFile_->setFailureRanges(scheduler_->unfinished());
    cacheFile_->setExpectedLength(scheduler_->handedOut());
    if (cacheFile_->writtenLength() >= downloadFileLength_) {
        // Every byte is on disk: the file goes out now. The record that counts the last ranges
        // is written only when it stays (finish), and a crash before then finds an earlier
        // record, which lists them as unfinished.
        queued(&NESliceTask::finish);
        return;
    }
    recordInFlight_ = true;
    std::weak_ptr<NESliceTask> weak = weak_from_this();
    std::string failure = downloadFileName_ + ": 更新配置文件失败！" + counted;
    const unsigned long generation = recordGeneration_;
    writer_->writeRecord(cacheFile_->snapshot(), generation,
                         [weak, generation, failure = std::move(failure)](int error) {
                             serialQueue().async([weak, generation, error, failure] {
                                 auto self = weak.lock();
                                 if (!self || generation != self->recordGeneration_) {
                                     return; // the folder's contents were replaced meanwhile
                                 }
                                 self->recordInFlight_ = false;
                                 if (error != 0) {
                                     // What the folder holds can no longer be kept track of: the download ends, and
                                     // what is on disk stays for a later resume.
                                     self->halt(isDiskError(error)
                                                    ? diskFailure(self->downloadFileName_, error)
                                                    : fardelError(NEFardelErrorRecordNotWritten, failure));
                                 }
                                 self->resumeNextFragments();
                                 self->recordNext();
                                 self->reportHalt();
                             });
                         });
}

void NESliceTask::fragmentFailed(const std::shared_ptr<NEFragment>& fragment, const NEError& error)
{
    if (!scheduler_ || !scheduler_->holds(fragment)) {
        return;
    }
    NELog::error(downloadFileName_ + ": 分片下载失败！" + fragment->range()->description());
    if (error.domain == NEPOSIXErrorDomain && isDiskError(static_cast<int>(error.code))) {
        halt(diskFailure(downloadFileName_, static_cast<int>(error.code)));
    } else if (error.domain == NEPOSIXErrorDomain) {
        // Not written, so not counted: the range is fetched again.
        fragment->failAttempt(error);
        queued(&NESliceTask::resumeNextFragments);
    } else {
        halt(error); // no retry changes it
    }
}

void NESliceTask::entityChanged(const std::shared_ptr<NEFragment>& fragment, const NEEntity& entity)
{
    if (isSuspend_ || isCanceled_ || !scheduler_ || !scheduler_->holds(fragment)) {
        return; // stopped meanwhile: a fresh attempt after the resume finds the change again
    }
    if (static_cast<std::uint64_t>(++entityChanges_) > Fardel::maxRetryConnectCount()) {
        // A server whose file changes all the time: no file of it can be had whole.
        halt(fardelError(NEFardelErrorFileKeepsChanging, downloadFileName_ + ": 服务器上的文件不断改变，下载中止！"));
        return;
    }
    NELog::warn(downloadFileName_ + ": 服务器上的文件已改变，从第一个字节重新下载！");
    scheduler_->cancelAll();
    onDisk_.clear();
    recordInFlight_ = false;
    haltError_.reset();
    downloadFileLength_ = entity.length;
    validator_ = entity.validator;
    slice(); // finds the record of another file, and starts over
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
    if (!delivered) {
        // The finished file stays with a record that counts all of it, so that the next resume
        // delivers it without fetching anything; the failure is told once that record is there.
        std::weak_ptr<NESliceTask> weak = weak_from_this();
        writer_->writeRecord(cacheFile_->snapshot(), recordGeneration_, [weak, error](int) {
            serialQueue().async([weak, error] {
                if (auto self = weak.lock()) {
                    self->keepUndelivered(error);
                }
            });
        });
        return;
    }
    // The record goes before the handler runs: the file has left the cache folder, and a record
    // that outlived it would describe a file that is no longer there.
    clear();
    isRunning_ = false;
    isSuspend_ = false;
    isCanceled_ = false;
    if (auto handler = completeHandler()) {
        handler(delivered, std::nullopt);
    }
}

void NESliceTask::keepUndelivered(int error)
{
    if (!finishing_) {
        return; // cancelled meanwhile: the folder is gone, and nothing is reported
    }
    cacheFolderLock_.unlock();
    scheduler_.reset();
    cacheFile_.reset();
    finishing_ = false;
    isRunning_ = false;
    isSuspend_ = false;
    isCanceled_ = false;
    if (auto handler = completeHandler()) {
        handler(std::nullopt, Http::fileError(error));
    }
}

void NESliceTask::clear()
{
    // The fragments stop first, so that no attempt of theirs makes a data file again.
    if (scheduler_) {
        scheduler_->cancelAll();
    }
    scheduler_.reset();
    onDisk_.clear();
    recordInFlight_ = false;
    haltError_.reset();
    // Record writes still queued are dropped: they would describe a folder that is gone.
    recordGeneration_ = writer_->replaceContents([&] {
        if (cacheFile_ && cacheFile_->cacheDirectory()) {
            std::error_code error;
            if (fs::exists(*cacheFile_->cacheDirectory(), error)) {
                fs::remove_all(*cacheFile_->cacheDirectory(), error);
                if (error) {
                    NELog::error(downloadFileName_ + ": 文件缓存清理失败！" + cacheFile_->cacheDirectory()->string());
                }
            }
        }
    });
    cacheFolderLock_.unlock();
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
        if (auto self = weak.lock(); self && self->scheduler_) {
            for (const auto& fragment : self->scheduler_->fragments()) {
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
    reported_ = value;
    overflowReported_ = false;
    return ++progressGeneration_;
}

void NESliceTask::updateProgress(std::int64_t count, unsigned long generation)
{
    // Every fragment reports on the transfer's one receive queue, so the reports come one at a
    // time and in the order the bytes arrived.
    std::int64_t value = 0;
    std::int64_t step = 0;
    const std::int64_t fileLength = downloadFileLength_;
    {
        std::lock_guard lock(progressMutex_);
        if (generation != progressGeneration_) {
            return; // a fragment of an earlier start
        }
        progress_ += count;
        value = progress_;
        if (value > fileLength) {
            if (overflowReported_) {
                return;
            }
            overflowReported_ = true;
        } else if (isSuspend_ || isCanceled_) {
            return;
        }
        // What arrived while nothing was reported (suspended) counts in this step.
        step = value - reported_;
        reported_ = value;
    }
    if (value > fileLength) {
        cancel();
        char text[512];
        std::snprintf(text, sizeof text, "%s: 下载进度异常！进度值(%lld)大于文件总长度(%lld)",
                      downloadFileName_.c_str(), static_cast<long long>(value), static_cast<long long>(fileLength));
        NELog::error(text);
        if (auto handler = completeHandler()) {
            handler(std::nullopt, fardelError(NEFardelErrorProgressOverflow, text));
        }
        return;
    }
    if (auto handler = progressHandler()) {
        handler(step, value, fileLength);
    }
}

} // namespace fardel
