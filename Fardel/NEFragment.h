#pragma once

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/Http/Task.h"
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

// The request for one range of a sliced download. It gathers the range's bytes in memory,
// reports how many arrived, retries transport failures (Fardel::maxRetryConnectCount in a row,
// counted from the last data) and refetches answers of the wrong length without limit, each
// after Fardel::retryConnectTimeInterval; then it hands its result to the sliced transfer.
class NEFragment : public std::enable_shared_from_this<NEFragment> {
public:
    using ResultHandler = std::function<void(std::optional<NEError>)>;
    // (bytes newly counted, 0, 0)
    using ProgressHandler = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

    NEFragment(std::string url, std::shared_ptr<NERange> range);
    ~NEFragment();

    const std::string& url() const { return url_; }
    const std::shared_ptr<NERange>& range() const { return range_; }

    void setResultHandler(ResultHandler handler);
    ResultHandler resultHandler();
    void setProgressHandler(ProgressHandler handler);
    ProgressHandler progressHandler();

    void resume();
    void suspend();
    void cancel();
    // Not suspended, not cancelled and a request exists; or a retry is pending.
    bool isRunning();
    // The bytes of the current attempt are exactly the range.
    bool isCompleted();

    // The range's bytes once the fragment has completed, taken out of it (it holds none
    // afterwards); none when it has not completed.
    std::optional<SliceBuffer> takeFragmentData();

    // The range's bytes could not be kept (written): treated as a failed attempt, retried as a
    // transport failure is.
    void failAttempt(const NEError& error);

    // "<NEFragment: 0x…> {location, length}"
    std::string description() const;

private:
    void startAttemptLocked();
    void dataReceived(unsigned long attempt, std::string_view bytes);
    void requestCompleted(unsigned long attempt, const std::optional<Http::Error>& error);
    // Returns the handler to call (after unlocking) when the retries are spent.
    ResultHandler failedLocked(const NEError& error, NEError& reported);
    void scheduleRetryLocked(std::string warning);

    const std::string url_;
    const std::shared_ptr<NERange> range_;
    // The requests' callbacks arrive here, one at a time.
    const std::shared_ptr<SerialQueue> callbackQueue_;

    std::mutex mutex_;
    ResultHandler resultHandler_;
    ProgressHandler progressHandler_;
    bool isSuspended_ = false;
    bool isCanceled_ = false;
    bool isAutoReconnecting_ = false;
    SliceBuffer cacheData_;
    std::uint64_t receivedThisAttempt_ = 0; // may exceed the range when the answer is too long
    std::shared_ptr<Http::Task> task_;
    unsigned long attempt_ = 0;         // tells the current request's callbacks from earlier ones
    unsigned long retryGeneration_ = 0; // a pending retry runs only while this is unchanged
    std::int64_t progress_ = 0;
    std::int64_t retryCount_ = 0;
    std::int64_t keepFailureCount_ = 0; // attempts whose bytes could not be kept, in a row
};
