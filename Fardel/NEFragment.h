#pragma once

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/Http/Task.h"
#include "Fardel/NEEntity.h"
#include "Fardel/NEError.h"
#include "Fardel/NERange.h"
#include "Fardel/SliceBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The request for one range of a sliced download. It asks for the range of the file the
// download fetches (If-Range with its validator) and takes only a 206 whose Content-Range is
// exactly that range of that file; it gathers the bytes in memory and reports how many arrived.
// Every failed attempt (a transport failure, another answer, a body of the wrong length) is
// retried after Fardel::retryConnectTimeInterval, up to Fardel::maxRetryConnectCount in a row
// (data of a cut answer starts the count again); then it hands its result to the sliced
// transfer. An answer of another file (validator or length changed) goes to the transfer.
class NEFragment : public std::enable_shared_from_this<NEFragment> {
public:
    using ResultHandler = std::function<void(std::optional<NEError>)>;
    // (bytes newly counted, 0, 0)
    using ProgressHandler = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;
    // The file on the server is no longer the one the download fetches: the new one. The
    // fragment waits (counting as running) until its owner starts it again or fails it.
    using EntityChangedHandler = std::function<void(NEEntity)>;

    NEFragment(std::string url, std::shared_ptr<NERange> range, NEEntity entity);
    ~NEFragment();

    const std::string& url() const { return url_; }
    const std::shared_ptr<NERange>& range() const { return range_; }

    void setResultHandler(ResultHandler handler);
    ResultHandler resultHandler();
    void setProgressHandler(ProgressHandler handler);
    ProgressHandler progressHandler();
    void setEntityChangedHandler(EntityChangedHandler handler);

    void resume();
    void suspend();
    void cancel();
    // Not suspended, not cancelled and a request exists; or a retry is pending; or its owner
    // has yet to answer a changed file.
    bool isRunning();
    // The bytes of the current attempt are exactly the range.
    bool isCompleted();

    // The range's bytes once the fragment has completed, taken out of it (it holds none
    // afterwards); none when it has not completed.
    std::optional<SliceBuffer> takeFragmentData();

    // The range's bytes could not be kept (written), or the file changed once too often:
    // treated as a failed attempt, retried as a transport failure is.
    void failAttempt(const NEError& error);

    // "<NEFragment: 0x…> {location, length}"
    std::string description() const;

private:
    enum class Answer { Usable, OtherEntity, Unusable };
    enum class Failure { Transport, Answer };

    void startAttemptLocked();
    Answer judge(const Http::Response& response, NEEntity& other) const;
    void responseReceived(unsigned long attempt, const Http::Response& response);
    void dataReceived(unsigned long attempt, std::string_view bytes);
    void requestCompleted(unsigned long attempt, const std::optional<Http::Error>& error);
    // One more failed attempt: a retry is scheduled, or, when the retries are spent, the
    // result handler is returned (to be called after unlocking) with the error to report.
    ResultHandler failedAttemptLocked(Failure failure, const NEError& error, NEError& reported);
    void scheduleRetryLocked(std::string warning);

    const std::string url_;
    const std::shared_ptr<NERange> range_;
    const NEEntity entity_;
    // The requests' callbacks arrive here, one at a time.
    const std::shared_ptr<SerialQueue> callbackQueue_;

    std::mutex mutex_;
    ResultHandler resultHandler_;
    ProgressHandler progressHandler_;
    EntityChangedHandler entityChangedHandler_;
    bool isSuspended_ = false;
    bool isCanceled_ = false;
    bool isAutoReconnecting_ = false;
    bool awaitsOwner_ = false;    // reported a changed file
    bool answerUsable_ = false;   // the current attempt's answer is the asked range
    bool dataThisAttempt_ = false; // the current attempt received some of the range
    SliceBuffer cacheData_;
    std::uint64_t receivedThisAttempt_ = 0; // may exceed the range when the answer is too long
    std::shared_ptr<Http::Task> task_;
    unsigned long attempt_ = 0;         // tells the current request's callbacks from earlier ones
    unsigned long retryGeneration_ = 0; // a pending retry runs only while this is unchanged
    std::int64_t progress_ = 0;
    std::int64_t retryCount_ = 0;
    std::int64_t keepFailureCount_ = 0; // attempts whose bytes could not be kept, in a row
};
