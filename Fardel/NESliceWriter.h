#pragma once

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/NEFile.h"
#include "Fardel/NESliceFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fardel {

// The disk work of one sliced transfer, on a queue of its own, so that neither the network
// thread nor any transfer's bookkeeping waits for this transfer's disk: starting the
// write-out of arriving bytes, bringing a finished range to disk, writing the slice cache
// record. (The attempts write the range's bytes into the data file themselves, as they
// arrive.)
//
// Record writes belong to a generation of the cache folder's contents. When the contents are
// replaced or removed (another file on the server, a cancel), a record write of an earlier
// generation that has not run yet is dropped: a record never describes bytes that are gone.
class NESliceWriter : public std::enable_shared_from_this<NESliceWriter> {
public:
    NESliceWriter();

    // The queue on which this transfer's fragments receive their bytes and write them into the
    // data file: one for the transfer, beside the disk queue, so that neither the engine thread
    // (which drives every request of the process) nor a flush waits for a write.
    const std::shared_ptr<SerialQueue>& receiveQueue() const { return receiveQueue_; }

    // Runs `change` on the caller's thread while no record is being written and begins a new
    // generation, which it returns.
    unsigned long replaceContents(const std::function<void()>& change);

    void startWriteBack(std::shared_ptr<NESliceFile> file, std::uint64_t offset, std::uint64_t length);
    // Brings the file's bytes to disk; `then` receives 0 or the system error number, on the
    // writer's queue. Ranges that wait together are brought to disk together.
    void flush(std::shared_ptr<NESliceFile> file, std::function<void(int error)> then);
    // Records the file the download begins with unless the generation has passed; logs the
    // failure text when it cannot be written.
    void writeEntity(const NEFile& file, NEEntity entity, unsigned long generation, std::string failure);
    // Writes the record unless its generation has passed; `then` receives 0, or the system error
    // number when the write failed (a dropped write is no failure), on the writer's queue.
    void writeRecord(NEFile::Snapshot record, unsigned long generation, std::function<void(int error)> then);

private:
    struct Flush {
        std::shared_ptr<NESliceFile> file;
        std::function<void(int)> then;
    };
    void flushWaiting();

    const std::shared_ptr<SerialQueue> queue_;
    const std::shared_ptr<SerialQueue> receiveQueue_;
    std::mutex mutex_;
    unsigned long generation_ = 0;
    std::mutex waitingMutex_;
    std::vector<Flush> waiting_;
};

} // namespace fardel
