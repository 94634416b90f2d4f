#include "Fardel/NEFragment.h"

#include "Fardel/Dispatch/TimerQueue.h"
#include "Fardel/Failures.h"
#include "Fardel/Fardel.h"
#include "Fardel/NELog.h"
#include "Fardel/NESliceWriter.h"
#include "Fardel/Tuning.h"

#include <cstdio>

namespace fardel {

namespace {

// Arriving bytes are sent on to the disk in steps of this size, so that bringing a whole range
// to disk at its end waits for little.
constexpr std::uint64_t writeBackStep = 256 * 1024;

NEError unusableAnswerError()
{
    return NEError{NEHTTPErrorDomain, NEHTTPErrorBadServerResponse};
}

} // namespace

NEFragment::NEFragment(std::string url, std::shared_ptr<NERange> range, NEEntity entity, std::filesystem::path dataFile,
                       std::shared_ptr<NESliceWriter> writer)
    : url_(std::move(url)), range_(std::move(range)), entity_(std::move(entity)), dataFile_(std::move(dataFile)),
      writer_(std::move(writer))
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

void NEFragment::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(mutex_);
    failureHandler_ = std::move(handler);
}

void NEFragment::resume()
{
    std::lock_guard lock(mutex_);
    ++retryGeneration_;
    if (state_ == State::Suspended && task_ && task_->state() == Http::Task::State::Suspended) {
        task_->resume();
        state_ = State::Requesting;
        return;
    }
    // A fresh attempt fetches the whole range again; what was counted stays counted.
    startAttemptLocked();
}

void NEFragment::startAttemptLocked()
{
    stopAttemptLocked();
    receivedThisAttempt_ = 0;
    writtenBackTo_ = 0;
    answerUsable_ = false;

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
    callbacks.completed = [weak, attempt](const std::optional<Http::Response>&,
                                          const std::optional<Http::Error>& error) {
        if (auto self = weak.lock()) {
            self->requestCompleted(attempt, error);
        }
    };
    // The transfer's receive queue: the engine thread only hands the bytes over (a request
    // pauses while a quarter MiB of it waits), and the writes into the data file run there, so
    // that a slow write never holds up the requests of other transfers.
    task_ = Http::Task::dataTask(std::move(request), writer_->receiveQueue(), std::move(callbacks));
    state_ = State::Requesting;
    task_->resume();
}

void NEFragment::stopAttemptLocked()
{
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    file_.reset();
}

void NEFragment::suspend()
{
    std::lock_guard lock(mutex_);
    switch (state_) {
    case State::Requesting:
        if (task_) {
            task_->suspend();
        }
        state_ = State::Suspended;
        break;
    case State::RetryPending:
    case State::AwaitingOwner:
    case State::Waiting:
        ++retryGeneration_; // a retry due later stays undone; resume starts a fresh attempt
        state_ = State::Suspended;
        break;
    case State::Suspended:
    case State::Whole:
    case State::Committing:
    case State::Failed:
        break;
    }
}

void NEFragment::cancel()
{
    std::lock_guard lock(mutex_);
    ++retryGeneration_;
    stopAttemptLocked();
    state_ = State::Waiting;
}

NEFragment::State NEFragment::state()
{
    std::lock_guard lock(mutex_);
    return state_;
}

bool NEFragment::isRunning()
{
    std::lock_guard lock(mutex_);
    return state_ == State::Requesting || state_ == State::RetryPending || state_ == State::AwaitingOwner;
}

bool NEFragment::isCompleted()
{
    std::lock_guard lock(mutex_);
    return state_ == State::Whole || state_ == State::Committing;
}

std::shared_ptr<NESliceFile> NEFragment::beginCommit()
{
    std::lock_guard lock(mutex_);
    if (state_ != State::Whole) {
        return nullptr;
    }
    state_ = State::Committing;
    return file_;
}

std::string NEFragment::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<NEFragment: ") + address + "> " + range_->rangeText();
}

NEError NEFragment::answerError(const Http::Response& response)
{
    return response.statusCode >= 400 ? httpStatusError(response.statusCode) : unusableAnswerError();
}

NEFragment::Answer NEFragment::judge(const Http::Response& response, NEEntity& other) const
{
    const long status = response.statusCode;
    const auto range = response.contentRange();
    if (status == 200 || status == 206) {
        // A 206 tells the whole file's length; a 200 is taken for another file only when its
        // validator says so (an error page is no file of the server's).
        const auto total = status == 206 ? (range ? range->total : std::nullopt) : response.contentLength();
        const bool otherLength = status == 206 && total && *total != entity_.length;
        if (total && (otherLength || response.contradicts(entity_.validator))) {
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
    FailureHandler failure;
    NEError failureError;
    NEEntity other;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !task_) {
            return;
        }
        const Answer answer = judge(response, other);
        if (answer == Answer::Usable) {
            int writeError = 0;
            file_ = NESliceFile::open(dataFile_, range_->location(), writeError);
            if (file_) {
                answerUsable_ = true;
                return;
            }
            failure = failureLocked();
            failureError = Http::fileError(writeError);
        } else {
            // Nothing of this answer goes into the range: it stops here.
            stopAttemptLocked();
            if (state_ == State::Suspended) {
                return; // the resume fetches again
            }
            if (answer == Answer::OtherEntity) {
                state_ = State::AwaitingOwner;
                changed = entityChangedHandler_;
            } else if (isPermanentStatus(response.statusCode)) {
                failure = failureLocked();
                failureError = httpStatusError(response.statusCode);
            } else {
                failed = failedAttemptLocked(Failure::Answer, answerError(response), reported);
            }
        }
    }
    if (failure) {
        failure(failureError);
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
    ProgressHandler progress;
    ResultHandler failed;
    NEError reported;
    FailureHandler failure;
    int writeError = 0;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !task_ || !answerUsable_ || !file_) {
            return;
        }
        progress = progressHandler_;
        const std::uint64_t room = range_->length() - std::min(receivedThisAttempt_, range_->length());
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room));
        receivedThisAttempt_ += bytes.size();
        // Counted once each: an attempt after a cut counts only what goes beyond the most any
        // attempt of this range has received, and never beyond the range.
        const auto received = static_cast<std::int64_t>(std::min(receivedThisAttempt_, range_->length()));
        if (received > progress_) {
            counted = received - progress_;
            progress_ = received;
        }
        if (kept > 0) {
            writeError = file_->append(bytes.data(), kept);
        }
        if (writeError != 0) {
            failure = failureLocked();
        } else if (receivedThisAttempt_ > range_->length()) {
            // Longer than the range: this attempt can only be refetched, so it stops here
            // instead of reading the rest.
            stopAttemptLocked();
            if (state_ != State::Suspended) {
                failed = failedAttemptLocked(Failure::Answer, unusableAnswerError(), reported);
            }
        } else if (file_->appended() - writtenBackTo_ >= writeBackStep) {
            writer_->startWriteBack(file_, file_->location() + writtenBackTo_, file_->appended() - writtenBackTo_);
            writtenBackTo_ = file_->appended();
        }
    }
    if (counted > 0 && progress) {
        progress(counted, 0, 0);
    }
    if (failure) {
        failure(Http::fileError(writeError));
    }
    if (failed) {
        failed(reported);
    }
}

void NEFragment::requestCompleted(unsigned long attempt, const std::optional<Http::Error>& error)
{
    ResultHandler handler;
    std::optional<NEError> result;
    FailureHandler failure;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !task_) {
            return;
        }
        task_.reset();
        if (!error && answerUsable_ && receivedThisAttempt_ == range_->length()) {
            retryCount_ = 0;
            state_ = State::Whole;
            handler = resultHandler_;
        } else {
            file_.reset();
            if (state_ == State::Suspended) {
                return; // the resume fetches again
            }
            NEError reported;
            if (error && error->permanent) {
                state_ = State::AwaitingOwner;
                failure = failureHandler_;
            } else if (error) {
                // Data of a cut answer moves nothing on: the range is fetched whole again.
                handler = failedAttemptLocked(Failure::Transport, error->error, reported);
            } else {
                // An answer that ended without being the range: fewer bytes than asked for,
                // or none that could be used.
                handler = failedAttemptLocked(Failure::Answer, unusableAnswerError(), reported);
            }
            if (!handler && !failure) {
                return;
            }
            result = reported;
        }
    }
    if (failure) {
        failure(error->error);
    } else if (handler) {
        handler(result);
    }
}

NEFragment::FailureHandler NEFragment::failureLocked()
{
    stopAttemptLocked();
    if (state_ == State::Suspended) {
        return nullptr; // the resume fetches again
    }
    state_ = State::AwaitingOwner;
    return failureHandler_;
}

void NEFragment::failAttempt(const NEError& error)
{
    ResultHandler handler;
    NEError reported;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Waiting || state_ == State::Suspended) {
            return; // cancelled or suspended meanwhile: its owner starts it again
        }
        stopAttemptLocked();
        handler = failedAttemptLocked(Failure::Transport, error, reported);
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
            scheduleRetryLocked("分片超时，准备重新下载! " + range_->description() + " - " + error.description() +
                                ": " + std::to_string(retryCount_));
        } else {
            scheduleRetryLocked("分片数据异常，准备重新下载! " + range_->description());
        }
        return nullptr;
    }
    retryCount_ = 0;
    state_ = State::Failed;
    reported = error;
    return resultHandler_ ? resultHandler_ : [](std::optional<NEError>) {};
}

void NEFragment::scheduleRetryLocked(std::string warning)
{
    state_ = State::RetryPending;
    const unsigned long generation = ++retryGeneration_;
    std::weak_ptr<NEFragment> weak = weak_from_this();
    TimerQueue::after(Tuning::retryDelaySeconds(), [weak, generation, warning = std::move(warning)] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard lock(self->mutex_);
        // Suspended, cancelled or resumed meanwhile: its owner starts it again.
        if (generation != self->retryGeneration_ || self->state_ != State::RetryPending) {
            return;
        }
        NELog::warn(warning);
        self->startAttemptLocked();
    });
}

} // namespace fardel
