#include "Fardel/NEFragment.h"

#include "Fardel/Dispatch/TimerQueue.h"
#include "Fardel/Fardel.h"
#include "Fardel/NELog.h"
#include "Fardel/NEError.h"
#include "Fardel/Tuning.h"

#include <cstdio>

namespace {

NEError unusableAnswerError()
{
    return NEError{NEHTTPErrorDomain, NEHTTPErrorBadServerResponse};
}

} // namespace

NEFragment::NEFragment(std::string url, std::shared_ptr<NERange> range, NEEntity entity)
    : url_(std::move(url)), range_(std::move(range)), entity_(std::move(entity)),
      callbackQueue_(SerialQueue::make("Fardel.NEFragment"))
{
}

NEFragment::~NEFragment() = default;

void NEFragment::setResultHandler(ResultHandler handler)
{
    std::lock_guard lock(mutex_);
    resultHandler_ = std::move(handler);
}

NEFragment::ResultHandler NEFragment::resultHandler()
{
    std::lock_guard lock(mutex_);
    return resultHandler_;
}

void NEFragment::setProgressHandler(ProgressHandler handler)
{
    std::lock_guard lock(mutex_);
    progressHandler_ = std::move(handler);
}

NEFragment::ProgressHandler NEFragment::progressHandler()
{
    std::lock_guard lock(mutex_);
    return progressHandler_;
}

void NEFragment::setEntityChangedHandler(EntityChangedHandler handler)
{
    std::lock_guard lock(mutex_);
    entityChangedHandler_ = std::move(handler);
}

void NEFragment::resume()
{
    std::lock_guard lock(mutex_);
    isSuspended_ = false;
    isCanceled_ = false;
    isAutoReconnecting_ = false;
    awaitsOwner_ = false;
    ++retryGeneration_;
    if (task_ && task_->state() == Http::Task::State::Suspended) {
        task_->resume();
        return;
    }
    startAttemptLocked();
}

void NEFragment::startAttemptLocked()
{
    // A fresh attempt fetches the whole range again; what was counted stays counted.
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    receivedThisAttempt_ = 0;
    answerUsable_ = false;
    dataThisAttempt_ = false;
    cacheData_.reset(range_->length());

    HttpRequest request;
    request.url = url_;
    request.idleTimeoutSeconds = 10;
    request.headers.emplace_back("Range", "Bytes=" + std::to_string(range_->lowerBound()) + "-" +
                                              std::to_string(range_->upperBound() - 1));
    if (!entity_.validator.empty()) {
        // A changed file answers with all of itself instead of the range of another file.
        request.headers.emplace_back("If-Range", entity_.validator);
    }
    const unsigned long attempt = ++attempt_;
    std::weak_ptr<NEFragment> weak = weak_from_this();
    Http::Task::Callbacks callbacks;
    callbacks.response = [weak, attempt](const Http::Response& response) {
        if (auto self = weak.lock()) {
            self->responseReceived(attempt, response);
        }
    };
    callbacks.data = [weak, attempt](std::string_view bytes) {
        if (auto self = weak.lock()) {
            self->dataReceived(attempt, bytes);
        }
    };
    callbacks.completed = [weak, attempt](const std::optional<Http::Response>&, const std::optional<Http::Error>& error) {
        if (auto self = weak.lock()) {
            self->requestCompleted(attempt, error);
        }
    };
    task_ = Http::Task::dataTask(std::move(request), callbackQueue_, std::move(callbacks));
    task_->resume();
}

void NEFragment::suspend()
{
    std::lock_guard lock(mutex_);
    isSuspended_ = true;
    if (task_) {
        task_->suspend();
    }
}

void NEFragment::cancel()
{
    std::lock_guard lock(mutex_);
    isCanceled_ = true;
    awaitsOwner_ = false;
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    cacheData_.release();
    receivedThisAttempt_ = 0;
}

bool NEFragment::isRunning()
{
    std::lock_guard lock(mutex_);
    return (!isSuspended_ && !isCanceled_ && task_) || isAutoReconnecting_ || awaitsOwner_;
}

bool NEFragment::isCompleted()
{
    std::lock_guard lock(mutex_);
    return receivedThisAttempt_ == range_->length();
}

std::optional<SliceBuffer> NEFragment::takeFragmentData()
{
    std::lock_guard lock(mutex_);
    if (receivedThisAttempt_ != range_->length() || task_) {
        return std::nullopt;
    }
    receivedThisAttempt_ = 0;
    return std::move(cacheData_);
}

std::string NEFragment::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<NEFragment: ") + address + "> " + range_->rangeText();
}

NEFragment::Answer NEFragment::judge(const Http::Response& response, NEEntity& other) const
{
    const long status = response.statusCode;
    const auto range = response.contentRange();
    if (status == 200 || status == 206) {
        // The length the answer gives the whole file, and whether its validator is another.
        const auto total = status == 206 ? (range ? range->total : std::nullopt) : response.contentLength();
        if (total && (*total != entity_.length || response.contradicts(entity_.validator))) {
            other = NEEntity{*total, response.validator()};
            return Answer::OtherEntity;
        }
    }
    const auto first = static_cast<std::int64_t>(range_->lowerBound());
    const auto last = static_cast<std::int64_t>(range_->upperBound()) - 1;
    if (status != 206 || !range || range->first != first || range->last != last ||
        (range->total && *range->total != entity_.length) || response.contradicts(entity_.validator)) {
        return Answer::Unusable;
    }
    const auto length = response.contentLength();
    return (!length || *length == static_cast<std::int64_t>(range_->length())) ? Answer::Usable : Answer::Unusable;
}

void NEFragment::responseReceived(unsigned long attempt, const Http::Response& response)
{
    ResultHandler failed;
    NEError reported;
    EntityChangedHandler changed;
    NEEntity other;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !task_) {
            return;
        }
        const Answer answer = judge(response, other);
        if (answer == Answer::Usable) {
            answerUsable_ = true;
            return;
        }
        // Nothing of this answer goes into the range: it stops here.
        task_->cancel();
        task_.reset();
        cacheData_.release();
        if (answer == Answer::OtherEntity) {
            awaitsOwner_ = true;
            changed = entityChangedHandler_;
        } else {
            failed = failedAttemptLocked(Failure::Answer, unusableAnswerError(), reported);
        }
    }
    if (changed) {
        changed(other);
    }
    if (failed) {
        failed(reported);
    }
}

void NEFragment::dataReceived(unsigned long attempt, std::string_view bytes)
{
    std::int64_t counted = 0;
    ProgressHandler handler;
    ResultHandler failed;
    NEError reported;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !task_ || !answerUsable_) {
            return;
        }
        const auto length = static_cast<std::int64_t>(range_->length());
        const auto n = static_cast<std::int64_t>(bytes.size());
        // Over all attempts the bytes reported never exceed the range.
        if (progress_ + n <= length) {
            counted = n;
        } else if (progress_ < length) {
            counted = length - progress_;
        }
        progress_ += n;
        cacheData_.append(bytes.data(), bytes.size());
        receivedThisAttempt_ += bytes.size();
        dataThisAttempt_ = true;
        if (receivedThisAttempt_ > range_->length()) {
            // Longer than the range: this attempt can only be refetched, so it stops here
            // instead of reading the rest into memory.
            task_->cancel();
            task_.reset();
            cacheData_.release();
            failed = failedAttemptLocked(Failure::Answer, unusableAnswerError(), reported);
        }
        handler = progressHandler_;
    }
    if (counted > 0 && handler) {
        handler(counted, 0, 0);
    }
    if (failed) {
        failed(reported);
    }
}

void NEFragment::requestCompleted(unsigned long attempt, const std::optional<Http::Error>& error)
{
    ResultHandler handler;
    std::optional<NEError> result;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !task_) {
            return;
        }
        if (!error) {
            task_.reset();
            if (answerUsable_ && receivedThisAttempt_ == range_->length()) {
                retryCount_ = 0;
                handler = resultHandler_;
            } else {
                // An answer that ended without being the range (fewer bytes than asked for, or
                // none that could be used).
                cacheData_.release();
                NEError reported;
                handler = failedAttemptLocked(Failure::Answer, unusableAnswerError(), reported);
                if (!handler) {
                    return;
                }
                result = reported;
            }
        } else {
            if (isCanceled_ || isSuspended_) {
                return;
            }
            task_.reset();
            if (dataThisAttempt_) {
                retryCount_ = 0; // the connection was cut while the range arrived
            }
            NEError reported;
            handler = failedAttemptLocked(Failure::Transport, error->error, reported);
            if (!handler) {
                return;
            }
            result = reported;
        }
    }
    if (handler) {
        handler(result);
    }
}

void NEFragment::failAttempt(const NEError& error)
{
    ResultHandler handler;
    NEError reported;
    {
        std::lock_guard lock(mutex_);
        if (isCanceled_ || isSuspended_) {
            return;
        }
        awaitsOwner_ = false;
        if (task_) {
            task_->cancel();
            task_.reset();
        }
        cacheData_.release();
        receivedThisAttempt_ = 0;
        // Counted on their own: every such attempt did receive data, which resets the count
        // of transport failures.
        if (static_cast<std::uint64_t>(keepFailureCount_) < Fardel::maxRetryConnectCount()) {
            ++keepFailureCount_;
            scheduleRetryLocked("分片超时，准备重新下载! " + range_->description() + " - " + error.description() + ": " +
                                std::to_string(keepFailureCount_));
            return;
        }
        keepFailureCount_ = 0;
        reported = error;
        handler = resultHandler_;
    }
    if (handler) {
        handler(reported);
    }
}

NEFragment::ResultHandler NEFragment::failedAttemptLocked(Failure failure, const NEError& error, NEError& reported)
{
    if (static_cast<std::uint64_t>(retryCount_) < Fardel::maxRetryConnectCount()) {
        ++retryCount_;
        if (failure == Failure::Transport) {
            scheduleRetryLocked("分片超时，准备重新下载! " + range_->description() + " - " + error.description() + ": " +
                                std::to_string(retryCount_));
        } else {
            scheduleRetryLocked("分片数据异常，准备重新下载! " + range_->description());
        }
        return nullptr;
    }
    retryCount_ = 0;
    reported = error;
    return resultHandler_ ? resultHandler_ : [](std::optional<NEError>) {};
}

void NEFragment::scheduleRetryLocked(std::string warning)
{
    isAutoReconnecting_ = true;
    const unsigned long generation = ++retryGeneration_;
    std::weak_ptr<NEFragment> weak = weak_from_this();
    TimerQueue::after(Tuning::retryDelaySeconds(), [weak, generation, warning = std::move(warning)] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        {
            std::lock_guard lock(self->mutex_);
            // Suspended, cancelled or resumed meanwhile: its owner starts it again.
            if (generation != self->retryGeneration_ || self->isSuspended_ || self->isCanceled_) {
                return;
            }
        }
        NELog::warn(warning);
        self->resume();
    });
}
