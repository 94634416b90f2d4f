#pragma once

#include "Fardel/Extensions/FolderLock.h"
#include "Fardel/NEEntity.h"
#include "Fardel/NEFile.h"
#include "Fardel/NEFragment.h"
#include "Fardel/NESliceScheduler.h"
#include "Fardel/NESliceWriter.h"
#include "Fardel/NETaskProtocol.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace fardel {

// The sliced transfer: the file in slices of Fardel::maxSliceBytesCount, up to
// Fardel::maxConcurrentThreadCount at a time; each slice counts in the slice cache record once
// all of it is in the data file and on disk; the assembled file is moved to a free name in the
// temporary folder. The cache folder is locked while the transfer works in it. What the
// folder holds is continued only when it belongs to this address and to the same file on the
// server; when the file changes on the server, the transfer starts over from the first byte.
//
// It drives three helpers, each with one job: the scheduler (which range goes to which
// fragment), the record (NEFile) and the writer (the disk, on a queue of its own). Its steps
// run on the library's one serial queue; the marks and the file length are atomic; progress
// arrives on the transfer's receive queue and has a lock of its own.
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
    // Takes the cache folder's lock; false when another download has it: slicing is tried again
    // a moment later, a few times, then the error is reported.
    bool holdCacheFolder();
    void resumeNextFragments();
    bool shouldSuspendTask();
    void resume(const std::shared_ptr<NEFragment>& fragment);
    void complete(const std::shared_ptr<NEFragment>& fragment, const std::optional<NEError>& error);
    // All of the range has arrived: its slot goes to the next range while it goes to disk.
    void arrived(const std::shared_ptr<NEFragment>& fragment);
    // Brings a whole range to disk; the record counts it afterwards (recordWritten).
    void writeToFile(const std::shared_ptr<NEFragment>& fragment);
    void recordWritten(const std::shared_ptr<NEFragment>& fragment, int error);
    // Counts the ranges on disk in the record.
    void recordNext();
    // A failure the fragment leaves to the transfer: a disk error or one that no retry changes
    // ends the download; a range that cannot be written otherwise is fetched again.
    void fragmentFailed(const std::shared_ptr<NEFragment>& fragment, const NEError& error);
    // Ends the download at once, keeping the record and what is on disk: the transfer is
    // suspended, and the error is reported once the disk work on its way has landed.
    void halt(NEError error);
    void reportHalt();
    void entityChanged(const std::shared_ptr<NEFragment>& fragment, const NEEntity& entity);
    void finish();
    // The finished file could not be delivered: it stays in the cache folder, with its record.
    void keepUndelivered(int error);
    void clear();
    void fail(const std::string& message);
    // On the receive queue; counts of an earlier start are dropped.
    void updateProgress(std::int64_t count, unsigned long generation);

    void queued(void (NESliceTask::*step)());
    // Runs a step for one fragment on the serial queue, if both are still there.
    template <typename Step> void queuedFor(const std::weak_ptr<NEFragment>& fragment, Step step);
    // Starts counting again at the value; returns the new count's generation.
    unsigned long setProgress(std::int64_t value);

    const std::string url_;
    const std::string downloadFileName_;
    std::atomic<std::int64_t> downloadFileLength_;
    const std::int64_t sliceBytesCount_;
    const std::shared_ptr<NESliceWriter> writer_;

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
    int lockAttempts_ = 0;           // the cache folder found locked, in a row
    std::unique_ptr<NEFile> cacheFile_;
    std::unique_ptr<NESliceScheduler> scheduler_;
    unsigned long recordGeneration_ = 0;             // of the cache folder's contents, for the writer
    std::deque<std::shared_ptr<NEFragment>> onDisk_; // ranges on disk, not yet in the record
    bool recordInFlight_ = false;
    bool finishing_ = false;
    std::optional<NEError> haltError_; // the end to report once the disk work has landed

    std::mutex progressMutex_;
    std::int64_t progress_ = 0;
    std::int64_t reported_ = 0; // the bytes received that the last progress report gave
    unsigned long progressGeneration_ = 0;
    bool overflowReported_ = false;
};

} // namespace fardel
