#include "Fardel/NESliceWriter.h"

NESliceWriter::NESliceWriter() : queue_(SerialQueue::make("Fardel.NESlice.Writer"))
{
}

unsigned long NESliceWriter::replaceContents(const std::function<void()>& change)
{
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
    queue_->async([file = std::move(file), then = std::move(then)] { then(file->flush()); });
}

void NESliceWriter::writeRecord(NEFile::Snapshot record, unsigned long generation, std::function<void(bool)> then)
{
    queue_->async([self = shared_from_this(), record = std::move(record), generation, then = std::move(then)] {
        bool written = true;
        {
            std::lock_guard lock(self->mutex_);
            if (generation == self->generation_) {
                written = NEFile::synchronize(record);
            }
        }
        then(written);
    });
}
