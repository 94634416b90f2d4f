/*
 * Downloads a URL with a single request at a time and carries it across suspensions and failures
 * by means of a resume token, held in memory and in a record in a cache folder. A request starts
 * only once that folder is claimed; its callbacks then report progress, deliver the file, or store
 * the token and decide between a retry and a report. Requests are numbered, so that a callback of
 * an earlier request, or one arriving after task_ was emptied, changes nothing. mutex_ guards the
 * shared state: functions ending in Locked need it held, while handlers are called after it is
 * released, so they may call back into the task.
 */
#include "Fardel/NEFullTask.h"

#include "Fardel/Dispatch/TimerQueue.h"
#include "Fardel/Extensions/Folders.h"
#include "Fardel/Extensions/StableHash.h"
#include "Fardel/Failures.h"
#include "Fardel/Fardel.h"
#include "Fardel/Http/ResumeToken.h"
#include "Fardel/NELog.h"
#include "Fardel/Tuning.h"
#include "Support/AtomicFile.h"

namespace fardel {

namespace fs = std::filesystem;

namespace {

// The constructor reads the record under this name and storeLocked writes it, so both must keep to
// the same one.
constexpr char resumeRecordName[] = "ResumeData";

// The folder follows from the URL alone, which is how a new object finds the record an earlier one
// left.
fs::path cacheDirectoryFor(const std::string& url)
{
    return Folders::systemTemporaryDirectory() / stableHashOfURLPath(url);
}

// How many bytes of the file a resume token keeps; 0 without one.
std::int64_t keptLength(const std::optional<std::string>& resumeData)
{
    if (!resumeData) {
        return 0;
    }
    // A token that cannot be decoded counts like no token at all.
    auto token = Http::ResumeToken::decode(*resumeData);
    return token ? token->bytesReceived : 0;
}

} // namespace

// Only prepares: no request starts and the folder is not locked yet. A folder that cannot be made
// is just logged here, since holdCacheFolderLocked tries again before a request.
NEFullTask::NEFullTask(std::string url) : url_(std::move(url)), callbackQueue_(SerialQueue::make("Fardel.NEFullTask"))
{
    std::lock_guard lock(mutex_);
    cacheDirectory_ = cacheDirectoryFor(url_);
    std::error_code error;
    if (!fs::is_directory(*cacheDirectory_, error)) {
        fs::create_directories(*cacheDirectory_, error);
        if (error) {
            NELog::error(cacheDirectory_->string() + ": 创建缓存目录失败！" + error.message());
        }
    }
    if (auto bytes = readWholeFile(*cacheDirectory_ / resumeRecordName)) {
        resumeData_ = std::move(bytes);
    }
}

NEFullTask::~NEFullTask() = default;

// False also while task_ is set but suspended or ending; resume tells those cases apart.
bool NEFullTask::isRunningLocked() const
{
    return task_ && task_->state() == Http::Task::State::Running;
}

bool NEFullTask::isRunning()
{
    std::lock_guard lock(mutex_);
    return isRunningLocked();
}

void NEFullTask::resume()
{
    {
        // This first look keeps the log quiet when a request already runs. The state is looked at
        // again below because the mutex is free during the logging.
        std::lock_guard lock(mutex_);
        if (isRunningLocked()) {
            return;
        }
    }
    NELog::info("--------- 采用全量下载 ----------");
    NELog::info("下载地址：" + url_);
    NELog::info("-------------------");
    std::unique_lock lock(mutex_);
    if (isRunningLocked()) {
        return;
    }
    // Cleared even while a suspended request is still ending, so that requestCompleted gets past
    // its check for a cancelled request and reaches the branch that starts the next one.
    isCanceled_ = false;
    if (!task_) {
        ++retryGeneration_; // this request replaces a retry that is due later
        if (auto busy = startRequestLocked()) {
            auto handler = completeHandler_;
            lock.unlock();
            reportBusy(*busy, handler);
        }
    } else if (task_->state() == Http::Task::State::Suspended) {
        task_->resume();
    } else {
        // The request is ending: when it ends by a suspension, the next request starts as soon
        // as the token has been handed over (its end may already be on its way).
        resumeAfterHandOver_ = true;
    }
}

// Returns a message only when another download holds the folder; nothing means the request may go
// ahead. The directory is made first because clearLocked removes it and forgets its path.
std::optional<std::string> NEFullTask::holdCacheFolderLocked()
{
    createCacheDirectoryLocked();
    if (!cacheDirectory_ || (cacheFolderLock_.isLocked() && cacheFolderLock_.folder() == *cacheDirectory_)) {
        return std::nullopt;
    }
    if (cacheFolderLock_.tryLock(*cacheDirectory_) != FolderLock::Outcome::HeldElsewhere) {
        return std::nullopt;
    }
    return url_ + ": 缓存目录正被另一个下载使用！" + cacheDirectory_->string();
}

// Call without mutex_ held, since the handler may call back into the task.
void NEFullTask::reportBusy(const std::string& message, const NECompleteHandler& handler)
{
    NELog::error(message);
    if (handler) {
        handler(std::nullopt, fardelError(NEFardelErrorCacheFolderInUse, message));
    }
}

// Needs task_ to be empty, as it is replaced here. Returns the busy message, with no request made,
// when the folder is in use.
std::optional<std::string> NEFullTask::startRequestLocked()
{
    resumeAfterHandOver_ = false;
    if (auto busy = holdCacheFolderLocked()) {
        return busy;
    }
    HttpRequest request;
    request.url = url_;
    request.idleTimeoutSeconds = 60;
    Http::Task::DownloadOptions options;
    options.partialFolder = cacheDirectory_.value_or(Folders::systemTemporaryDirectory());
    options.resumeData = resumeData_;

    const unsigned long number = ++requestNumber_;
    // The callbacks hold the object weakly: this object owns the request, and a strong reference
    // back would keep both alive. The object must itself be owned by a shared_ptr, or the
    // callbacks find nothing to call.
    std::weak_ptr<NEFullTask> weak = weak_from_this();
    Http::Task::Callbacks callbacks;
    callbacks.written = [weak, number](std::int64_t step, std::int64_t total, std::int64_t expected) {
        if (auto self = weak.lock()) {
            self->dataWritten(number, step, total, expected);
        }
    };
    callbacks.finished = [weak, number](const fs::path& location, const Http::Response& response) {
        if (auto self = weak.lock()) {
            self->downloadFinished(number, location, response);
        }
    };
    callbacks.completed = [weak, number](const std::optional<Http::Response>&,
                                         const std::optional<Http::Error>& error) {
        if (auto self = weak.lock()) {
            self->requestCompleted(number, error);
        }
    };
    task_ = Http::Task::downloadTask(std::move(request), std::move(options), callbackQueue_, std::move(callbacks));
    task_->resume();
    return std::nullopt;
}

void NEFullTask::suspend()
{
    suspend(nullptr);
}

// The handler is called before returning when nothing runs, otherwise after the token has been
// dealt with, even if this object is gone by then.
void NEFullTask::suspend(NESuspendHandler handler)
{
    std::unique_lock lock(mutex_);
    ++retryGeneration_; // a retry that is due later stays undone
    resumeAfterHandOver_ = false;
    if (!isRunningLocked()) {
        lock.unlock();
        if (handler) {
            handler();
        }
        return;
    }
    // If requestCompleted comes before the token, this makes it store what it has without a retry
    // or a report.
    isCanceled_ = true;
    auto task = task_;
    const unsigned long number = requestNumber_;
    lock.unlock();
    std::weak_ptr<NEFullTask> weak = weak_from_this();
    // Cancelled with the mutex released, because the callback takes it.
    task->cancel([weak, number, handler = std::move(handler)](std::optional<std::string> resumeData) {
        std::optional<std::string> busy;
        NECompleteHandler completion;
        if (auto self = weak.lock()) {
            std::lock_guard selfLock(self->mutex_);
            // When the request has finished or failed meanwhile, task_ is empty or the number has
            // moved on, and this token is dropped; the suspend handler below is still called.
            if (number == self->requestNumber_ && self->task_) {
                self->task_.reset();
                self->cacheFolderLock_.unlock(); // no request runs: the folder is free
                self->resumeData_ = std::move(resumeData);
                self->storeLocked();
                // resume was called between the cancellation and this token, so the next request
                // starts from the token just stored.
                if (self->resumeAfterHandOver_) {
                    self->isCanceled_ = false;
                    busy = self->startRequestLocked();
                    completion = self->completeHandler_;
                }
            }
        }
        if (busy) {
            reportBusy(*busy, completion);
        }
        if (handler) {
            handler();
        }
    });
}

// Discards the token and the cache folder, but only of a running request. A suspended download
// keeps both and can still be resumed.
void NEFullTask::cancel()
{
    std::lock_guard lock(mutex_);
    ++retryGeneration_;
    resumeAfterHandOver_ = false;
    if (!isRunningLocked()) {
        return; // a resume record on disk stays
    }
    isCanceled_ = true;
    task_->cancel();
    // With task_ empty, callbacks of the cancelled request that arrive later return at their first
    // check and cannot store a token again.
    task_.reset();
    resumeData_.reset();
    clearLocked();
}

// The file is fetched whole here, so the answer is no, given before the call returns and without
// asking the server.
void NEFullTask::isSliceDownloadEnabled(NESliceVerdictHandler handler)
{
    if (handler) {
        handler(false, std::nullopt);
    }
}

NEProgressHandler NEFullTask::progressHandler()
{
    std::lock_guard lock(mutex_);
    return progressHandler_;
}

// Takes effect during a transfer too: dataWritten reads the handler afresh for each report.
void NEFullTask::setProgressHandler(NEProgressHandler handler)
{
    std::lock_guard lock(mutex_);
    progressHandler_ = std::move(handler);
}

NECompleteHandler NEFullTask::completeHandler()
{
    std::lock_guard lock(mutex_);
    return completeHandler_;
}

void NEFullTask::setCompleteHandler(NECompleteHandler handler)
{
    std::lock_guard lock(mutex_);
    completeHandler_ = std::move(handler);
}

void NEFullTask::createCacheDirectoryLocked()
{
    if (!cacheDirectory_) {
        cacheDirectory_ = cacheDirectoryFor(url_);
    }
    std::error_code error;
    if (!fs::is_directory(*cacheDirectory_, error)) {
        fs::create_directories(*cacheDirectory_, error);
        if (error) {
            NELog::error(cacheDirectory_->string() + ": 创建缓存目录失败！" + error.message());
        }
    }
}

// Without a token the record already on disk is left as it is. When writing fails, the token stays
// in memory and the next request can still use it.
void NEFullTask::storeLocked()
{
    if (!resumeData_) {
        NELog::error("数据为空，文件缓存失败!");
        return;
    }
    createCacheDirectoryLocked();
    if (!writeFileAtomically(*cacheDirectory_ / resumeRecordName, *resumeData_).empty() ||
        !Folders::syncFolder(*cacheDirectory_)) {
        NELog::error("文件缓存失败!");
    }
}

void NEFullTask::clearLocked()
{
    if (cacheDirectory_) {
        std::error_code error;
        // The engine may be removing the partial file of a cancelled request at the same
        // moment, which makes one pass fail on the vanished entry: a second pass finishes.
        for (int pass = 0; pass < 3 && fs::exists(*cacheDirectory_, error); ++pass) {
            error.clear();
            fs::remove_all(*cacheDirectory_, error);
        }
        if (error) {
            NELog::error("文件缓存清理失败!");
        }
    }
    // Released only after the removal, so that no other download takes the folder while its
    // contents are being deleted.
    cacheFolderLock_.unlock();
    cacheDirectory_.reset();
}

void NEFullTask::scheduleRetryLocked()
{
    const std::int64_t attempt = ++retryCount_;
    // suspend, cancel and a resume that starts a request raise the generation. A retry scheduled
    // at generation 4 finds 5 after a suspend and does nothing.
    const unsigned long generation = retryGeneration_;
    std::weak_ptr<NEFullTask> weak = weak_from_this();
    TimerQueue::after(Tuning::retryDelaySeconds(), [weak, attempt, generation] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        {
            std::lock_guard lock(self->mutex_);
            if (generation != self->retryGeneration_) {
                return; // suspended or cancelled meanwhile
            }
        }
        NELog::info("自动尝试重连: " + std::to_string(attempt));
        // Called outside the block above because resume locks the mutex itself.
        self->resume();
    });
}

void NEFullTask::dataWritten(unsigned long request, std::int64_t step, std::int64_t total, std::int64_t expected)
{
    NEProgressHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (request != requestNumber_ || !task_) {
            return;
        }
        handler = progressHandler_;
    }
    if (handler) {
        handler(step, total, expected);
    }
}

void NEFullTask::downloadFinished(unsigned long request, const fs::path& location, const Http::Response& response)
{
    {
        std::lock_guard lock(mutex_);
        if (request != requestNumber_ || !task_) {
            return;
        }
    }
    // Moved before clearLocked removes the cache folder, which is where the request was told to
    // keep its partial file.
    auto moved = Folders::moveToUniqueName(location, response.suggestedFilename(), Folders::systemTemporaryDirectory());
    NECompleteHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Makes the requestCompleted that follows return early, so a delivered download is not
        // reported twice.
        task_.reset();
        resumeData_.reset();
        retryCount_ = 0;
        resumeAfterHandOver_ = false; // delivered: nothing left to resume
        clearLocked();
        handler = completeHandler_;
    }
    if (!handler) {
        return;
    }
    if (moved.path) {
        handler(moved.path, std::nullopt);
    } else {
        handler(std::nullopt, NEError{NEPOSIXErrorDomain, moved.systemError});
    }
}

void NEFullTask::requestCompleted(unsigned long request, const std::optional<Http::Error>& error)
{
    NECompleteHandler handler;
    NEError failure;
    {
        std::lock_guard lock(mutex_);
        if (request != requestNumber_ || !task_) {
            return; // an earlier request, or one already dealt with
        }
        task_.reset();
        // No request runs now: another download may take the folder until the next one.
        cacheFolderLock_.unlock();
        const bool resumed = resumeAfterHandOver_;
        resumeAfterHandOver_ = false;
        if (!error) {
            resumeData_.reset();
            isCanceled_ = false;
            return;
        }
        // Replaced even when the failure brings no token: the next request of this object then
        // starts from the beginning.
        resumeData_ = error->resumeData;
        storeLocked();
        if (isCanceled_) {
            return;
        }
        isCanceled_ = false;
        // Only an attempt that leaves more of the file kept than any attempt before moves the
        // download on; data that is not kept (no validator, the same bytes again) does not.
        const std::int64_t kept = keptLength(resumeData_);
        // If 500 bytes were the most kept, a failure that keeps 800 resets the count, while
        // another one at 800 uses up a retry.
        if (kept > mostKept_) {
            mostKept_ = kept;
            retryCount_ = 0;
        }
        // The domain is checked first, since the code is a system error number only in that
        // domain.
        const bool diskError =
            error->error.domain == NEPOSIXErrorDomain && isDiskError(static_cast<int>(error->error.code));
        if (resumed) {
            // Resumed while this failure was on its way: the next request starts now, with a
            // fresh count, instead of a retry later or a report.
            retryCount_ = 0;
            auto busy = startRequestLocked();
            if (!busy) {
                return;
            }
            NELog::error(*busy);
            handler = completeHandler_;
            failure = fardelError(NEFardelErrorCacheFolderInUse, *busy);
        } else if (error->permanent || diskError) {
            // No retry changes it: the download ends at once, and what it holds stays.
            retryCount_ = 0;
            handler = completeHandler_;
            failure = error->error;
            if (diskError) {
                failure = diskFailure(url_, static_cast<int>(error->error.code));
                NELog::error(failure.message);
            }
        } else if (static_cast<std::uint64_t>(retryCount_) < Fardel::maxRetryConnectCount()) {
            scheduleRetryLocked();
            return;
        } else {
            retryCount_ = 0;
            handler = completeHandler_;
            failure = error->error;
        }
    }
    if (handler) {
        handler(std::nullopt, failure);
    }
}

} // namespace fardel
