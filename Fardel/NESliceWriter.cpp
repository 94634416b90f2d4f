/*
 * Runs a sliced transfer's disk work on one queue and guards it with two locks. One lock covers
 * the generation and the record writes, so the contents cannot be swapped halfway through a
 * record. The other covers only the list of waiting flushes, so adding one does not wait for the
 * disk.
 */
#include "Fardel/NESliceWriter.h"

#include "Fardel/NELog.h"
#include "Fardel/Seams.h"

namespace fardel {

NESliceWriter::NESliceWriter()
    : queue_(SerialQueue::make("Fardel.NESlice.Writer")), receiveQueue_(SerialQueue::make("Fardel.NESlice.Receive"))
{
}

unsigned long NESliceWriter::replaceContents(const std::function<void()>& change)
{
    // Not recursive: `change` must not call replaceContents itself.
    std::lock_guard lock(mutex_);
    change();
    return ++generation_;
}

void NESliceWriter::startWriteBack(std::shared_ptr<NESliceFile> file, std::uint64_t offset, std::uint64_t length)
{
    queue_->async([file = std::move(file), offset, length] { file->startWriteBack(offset, length); });
}

void NESliceWriter::flush(std::shared_ptr<NESliceFile> file, std::function<void(int)> then)
{
    {
        std::lock_guard lock(waitingMutex_);
        waiting_.push_back({std::move(file), std::move(then)});
    }
    // Each call queues a block, but the first to run takes the whole list: three early calls give
    // one batch of three and two blocks that find nothing.
    queue_->async([self = shared_from_this()] { self->flushWaiting(); });
}

void NESliceWriter::flushWaiting()
{
    std::vector<Flush> batch;
    {
        std::lock_guard lock(waitingMutex_);
        batch.swap(waiting_);
    }
    // Every range of the batch was whole before it waited, so one flush of the data file
    // brings them all to disk. A range of another file (after a start over) is flushed on its
    // own, and so is every range when that one flush failed.
    std::shared_ptr<NESliceFile> flushed;
    for (auto& waiting : batch) {
        int error = 0;
        if (flushed && waiting.file->isSameFile(*flushed)) {
            error = waiting.file->flushFolderEntry();
        } else {
            error = waiting.file->flush();
            // Cleared on failure: for three ranges of one file whose first flush fails, the second
            // is flushed in full and, if that works, the third needs only its folder entry.
            flushed = error == 0 ? waiting.file : nullptr;
        }
        if (error == 0) {
            Seams::flushed(waiting.file->appended());
        }
        waiting.then(error);
    }
}

void NESliceWriter::writeRecord(NEFile::Snapshot record, unsigned long generation, std::function<void(int)> then)
{
    queue_->async([self = shared_from_this(), record = std::move(record), generation, then = std::move(then)] {
        Seams::beforeRecordWrite();
        int error = 0;
        {
            std::lock_guard lock(self->mutex_);
            // Checked when the block runs, not when it is queued: a record queued under generation
            // 4 is skipped once replaceContents has returned 5.
            if (generation == self->generation_) {
                error = NEFile::synchronize(record);
                if (error == 0) {
                    Seams::recordWritten(record.writtenLength);
                }
            }
        }
        // Called after the lock is released, so it may call replaceContents.
        then(error);
    });
}

void NESliceWriter::writeEntity(const NEFile& file, NEEntity entity, unsigned long generation, std::string failure)
{
    queue_->async(
        [self = shared_from_this(), file, entity = std::move(entity), generation, failure = std::move(failure)] {
            std::lock_guard lock(self->mutex_);
            if (generation == self->generation_ && !file.writeEntity(entity)) {
                NELog::error(failure);
            }
        });
}

} // namespace fardel
