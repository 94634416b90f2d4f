#pragma once

#include "Fardel/Extensions/FolderLock.h"
#include "Fardel/NEEntity.h"
#include "Fardel/NEFile.h"
#include "Fardel/NEFragment.h"
#include "Fardel/NERange.h"
#include "Fardel/NETaskProtocol.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The sliced transfer: the file in slices of Fardel::maxSliceBytesCount, up to
// Fardel::maxConcurrentThreadCount at a time, each written at its offset into the data file as
// soon as it has arrived and flushed to disk before the slice cache record, updated after
// every slice, counts it; the assembled file is moved to a free name in the temporary folder.
// The cache folder is locked while the transfer works in it. What the folder holds is
// continued only when it belongs to this address and to the same file on the server; when
// the file changes on the server, the transfer starts over from the first byte.
//
// Its bookkeeping runs on the library's one serial queue; the marks and the file length are
// atomic, the progress count has a lock of its own.
class NESliceTask final : public NETaskProtocol, public std::enable_shared_from_this<NESliceTask> {
public:
    NESliceTask(std::string url, NEEntity entity, std::string fileName);
    ~NESliceTask() override;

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

private:
    // On the serial queue.
    void beginSlicing();
    void slice();
    // Takes the cache folder's lock; false (the error reported) when another download has it.
    bool holdCacheFolder();
    void entityChanged(const std::shared_ptr<NEFragment>& fragment, const NEEntity& entity);
    void resumeNextFragments();
    bool shouldSuspendTask();
    bool isFragmentRunning(const NERange& range) const;
    void resume(const std::shared_ptr<NEFragment>& fragment);
    void complete(const std::shared_ptr<NEFragment>& fragment, const std::optional<NEError>& error);
    // Whether the fragment handed over its bytes (written, or failed to be written).
    bool writeToFile(const std::shared_ptr<NEFragment>& fragment);
    void finish();
    void clear();
    // On a fragment's callback thread; counts of an earlier start are dropped.
    void updateProgress(std::int64_t count, unsigned long generation);

    void queued(void (NESliceTask::*step)());
    void fail(const std::string& message);
    // Starts counting again at the value; returns the new count's generation.
    unsigned long setProgress(std::int64_t value);
    void deliverProgress(std::int64_t value);

    const std::string url_;
    const std::string downloadFileName_;
    std::atomic<std::int64_t> downloadFileLength_;
    const std::int64_t sliceBytesCount_;

    std::mutex handlerMutex_;
    NEProgressHandler progressHandler_;
    NECompleteHandler completeHandler_;

    std::atomic<bool> isSuspend_{false};
    std::atomic<bool> isCanceled_{false};
    std::atomic<bool> isRunning_{false};

    // Serial queue only.
    std::string validator_;
    FolderLock cacheFolderLock_;
    std::int64_t entityChanges_ = 0; // starts over for a changed file since the caller's resume
    std::unique_ptr<NEFile> cacheFile_;
    std::int64_t downloadPosition_ = 0;
    std::vector<std::shared_ptr<NERange>> failureRanges_;
    std::vector<std::shared_ptr<NEFragment>> fragments_;
    bool finishing_ = false;

    // Progress, from up to five fragment threads at once.
    std::mutex progressMutex_;
    std::int64_t progress_ = 0;
    unsigned long progressGeneration_ = 0;
    bool overflowReported_ = false;
    bool deliveringProgress_ = false;
    bool progressPending_ = false;
};
