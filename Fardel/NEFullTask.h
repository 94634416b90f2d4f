#pragma once

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/Extensions/FolderLock.h"
#include "Fardel/Http/Task.h"
#include "Fardel/NETaskProtocol.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fardel {

// The single-stream transfer: the whole body over one request, written to a file. An
// interruption leaves a resume token ("ResumeData" in temporary folder / hash of the address's
// path) that a retry, a later resume or a later run of the process continues from. Transport
// failures are retried, each after Fardel::retryConnectTimeInterval, up to
// Fardel::maxRetryConnectCount attempts in a row that do not add at least 64 KiB to the most of
// the file kept before (a request that stalls or trickles ends after its time-out); failures that no retry changes (an
// error status such as 404, a refused redirect, an untrusted certificate, a full disk) end the download at once. The
// finished file is moved to a free name in the temporary folder. The folder is locked while a request runs, so that two
// streams of one path never run in it at once (the second one fails at once with an error).
class NEFullTask final : public NETaskProtocol, public std::enable_shared_from_this<NEFullTask> {
public:
    explicit NEFullTask(std::string url);
    ~NEFullTask() override;

    void resume() override;
    void suspend() override;
    void suspend(NESuspendHandler handler) override;
    void cancel() override;
    bool isRunning() override;
    void isSliceDownloadEnabled(NESliceVerdictHandler handler) override;
    NEProgressHandler progressHandler() override;
    void setProgressHandler(NEProgressHandler handler) override;
    NECompleteHandler completeHandler() override;
    void setCompleteHandler(NECompleteHandler handler) override;
    // Told as each automatic retry starts (NETask::setRetryHandler).
    void setRetryHandler(NERetryHandler handler);

private:
    bool isRunningLocked() const;
    // Takes the folder's lock; the message to report when another download has it.
    std::optional<std::string> holdCacheFolderLocked();
    // Starts a request, unless another download holds the folder: then the message to report.
    std::optional<std::string> startRequestLocked();
    static void reportBusy(const std::string& message, const NECompleteHandler& handler);
    void createCacheDirectoryLocked();
    void storeLocked();
    void clearLocked();
    void scheduleRetryLocked();

    void dataWritten(unsigned long request, std::int64_t step, std::int64_t total, std::int64_t expected);
    void downloadFinished(unsigned long request, const std::filesystem::path& location, const Http::Response& response);
    void requestCompleted(unsigned long request, const std::optional<Http::Error>& error);

    const std::string url_;
    // The request's callbacks arrive here, one at a time.
    const std::shared_ptr<SerialQueue> callbackQueue_;

    std::mutex mutex_;
    NEProgressHandler progressHandler_;
    NECompleteHandler completeHandler_;
    NERetryHandler retryHandler_;
    std::optional<std::string> resumeData_;
    std::shared_ptr<Http::Task> task_;
    unsigned long requestNumber_ = 0; // tells the current request's callbacks from earlier ones
    std::optional<std::filesystem::path> cacheDirectory_;
    FolderLock cacheFolderLock_;
    bool isCanceled_ = false;
    std::int64_t retryCount_ = 0;       // attempts since the download last moved on
    std::int64_t mostKept_ = 0;         // the most bytes of the file an attempt has kept
    unsigned long retryGeneration_ = 0; // a pending retry runs only while this is unchanged
    bool resumeAfterHandOver_ = false;  // resumed while the ending request was being handed over
};

} // namespace fardel
