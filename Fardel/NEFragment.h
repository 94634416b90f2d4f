#pragma once

#include "Fardel/Http/Task.h"
#include "Fardel/NEEntity.h"
#include "Fardel/NEError.h"
#include "Fardel/NERange.h"
#include "Fardel/NESliceFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fardel {

class NESliceWriter;

// The request for one range of a sliced download. It asks for the range of the file the
// download fetches (If-Range with its validator) and takes only a 206 whose Content-Range is
// exactly that range of that file. The range's bytes are handed from the receive buffer to the
// transfer's receive queue, where the request's callbacks run and write them into the data file
// at their offset; the range counts only once all of it has arrived, and its owner brings it to
// disk before it counts.
//
// Every failed attempt (a transport failure, another answer, a body of the wrong length, an
// error status that may pass) is retried after Fardel::retryConnectTimeInterval; only a whole
// range moves the download on, so after Fardel::maxRetryConnectCount failed attempts, data or
// not, the fragment has failed. An answer of another file (validator or length changed), a
// range that cannot be written and a failure that no retry changes (a refused redirect, an
// untrusted certificate, an error status such as 404) go to the owner, who decides.
class NEFragment : public std::enable_shared_from_this<NEFragment> {
public:
    enum class State {
        Waiting,       // made, or cancelled: no request
        Requesting,    // an attempt is under way
        Suspended,     // paused: its request (if any) waits, resume goes on
        RetryPending,  // a failed attempt; the next one starts after the delay
        AwaitingOwner, // the file changed on the server, or the range could not be written
        Whole,         // every byte of the range is in the data file
        Committing,    // whole, and on its way to disk
        Failed,        // the retries are spent
    };

    using ResultHandler = std::function<void(std::optional<NEError>)>;
    // (bytes newly counted, 0, 0)
    using ProgressHandler = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;
    // The file on the server is no longer the one the download fetches: the new one.
    using EntityChangedHandler = std::function<void(NEEntity)>;
    // The attempt stopped for a reason that refetching the range alone may not mend: the
    // range's bytes cannot be written (NEPOSIXErrorDomain, the system error number), or the
    // failure is one that no retry changes.
    using FailureHandler = std::function<void(NEError)>;

    NEFragment(std::string url, std::shared_ptr<NERange> range, NEEntity entity, std::filesystem::path dataFile,
               std::shared_ptr<NESliceWriter> writer);
    ~NEFragment();

    const std::string& url() const { return url_; }
    const std::shared_ptr<NERange>& range() const { return range_; }

    // Handlers run on the receive queue (progress, the result of an attempt) or wherever the
    // event was found; each must be brief.
    void setResultHandler(ResultHandler handler);
    ResultHandler resultHandler();
    void setProgressHandler(ProgressHandler handler);
    ProgressHandler progressHandler();
    void setEntityChangedHandler(EntityChangedHandler handler);
    void setFailureHandler(FailureHandler handler);

    void resume();
    void suspend();
    void cancel();
    State state();
    // Requesting, waiting for a retry, or waiting for its owner's decision.
    bool isRunning();
    // Every byte of the range is in the data file.
    bool isCompleted();

    // For the owner of a whole range: the data file to bring to disk (the fragment is then
    // Committing); none when the range is not whole.
    std::shared_ptr<NESliceFile> beginCommit();

    // For the owner of a failure it leaves to the range: a failed attempt like any other.
    void failAttempt(const NEError& error);

    // "<NEFragment: 0x…> {location, length}"
    std::string description() const;

private:
    enum class Answer { Usable, OtherEntity, Unusable };
    enum class Failure { Transport, Answer };

    void startAttemptLocked();
    void stopAttemptLocked();
    Answer judge(const Http::Response& response, NEEntity& other) const;
    // The error an unusable answer is reported with.
    static NEError answerError(const Http::Response& response);
    void responseReceived(unsigned long attempt, const Http::Response& response);
    void dataReceived(unsigned long attempt, std::string_view bytes);
    void requestCompleted(unsigned long attempt, const std::optional<Http::Error>& error);
    // The attempt stops, and the owner hears of the failure.
    FailureHandler failureLocked();
    // One more failed attempt: a retry is scheduled, or, when the retries are spent, the
    // result handler is returned (to be called after unlocking) with the error to report.
    ResultHandler failedAttemptLocked(Failure failure, const NEError& error, NEError& reported);
    void scheduleRetryLocked(std::string warning);

    const std::string url_;
    const std::shared_ptr<NERange> range_;
    const NEEntity entity_;
    const std::filesystem::path dataFile_;
    const std::shared_ptr<NESliceWriter> writer_;

    std::mutex mutex_;
    ResultHandler resultHandler_;
    ProgressHandler progressHandler_;
    EntityChangedHandler entityChangedHandler_;
    FailureHandler failureHandler_;
    State state_ = State::Waiting;
    std::shared_ptr<Http::Task> task_;
    std::shared_ptr<NESliceFile> file_;     // the current attempt's bytes
    bool answerUsable_ = false;             // the current attempt's answer is the asked range
    std::uint64_t receivedThisAttempt_ = 0; // may exceed the range when the answer is too long
    std::uint64_t writtenBackTo_ = 0;       // the part of the range whose write-out has been started
    unsigned long attempt_ = 0;             // tells the current request's callbacks from earlier ones
    unsigned long retryGeneration_ = 0;     // a pending retry runs only while this is unchanged
    std::int64_t progress_ = 0;             // the bytes of the range counted: the most an attempt received
    std::int64_t retryCount_ = 0;           // failed attempts since the owner last started the range
};

} // namespace fardel
