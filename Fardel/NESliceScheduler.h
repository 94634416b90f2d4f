#pragma once

#include "Fardel/NEEntity.h"
#include "Fardel/NEFragment.h"
#include "Fardel/NERange.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fardel {

class NESliceWriter;

// Which bytes of a sliced download are handed out, and to which fragment. New slices are cut
// from the position (how far ranges have been handed out) to the file's end; the unfinished
// ranges are the ranges handed out and not yet written, in hand-out order (what the record
// keeps as "FailureRanges"). Each fragment fetches one unfinished range: the very range object
// that the unfinished list holds, so that a range is found and removed by identity alone.
//
// A fragment holds one of the slots (the fragments fetching at once) while it fetches. Once all
// of its range has arrived it gives its slot up, so that the next range can start, and its range
// stays unfinished until it is written: on disk and counted in the record. Used on the
// library's serial queue.
class NESliceScheduler {
public:
    NESliceScheduler(std::string url, NEEntity entity, std::int64_t sliceSize, std::int64_t handedOut,
                     std::vector<std::shared_ptr<NERange>> unfinished, std::filesystem::path dataFile,
                     std::shared_ptr<NESliceWriter> writer);

    // Makes the fragments that bring those fetching up to `limit`: new slices first, then the
    // unfinished ranges that no fragment has, in their order. They fetch (hold slots) when this
    // returns, in the order they are to be started.
    std::vector<std::shared_ptr<NEFragment>> handOut(std::size_t limit);

    // All of the fragment's range has arrived: it gives its slot up; its range stays unfinished.
    void arrived(const std::shared_ptr<NEFragment>& fragment);
    // The fragment's range is written: the fragment goes, and its range leaves the unfinished.
    void written(const std::shared_ptr<NEFragment>& fragment);
    // The fragment goes without its range being written: the range is handed out again.
    void drop(const std::shared_ptr<NEFragment>& fragment);

    // Fragments that fetch (hold slots), in the order they were handed out.
    const std::vector<std::shared_ptr<NEFragment>>& fragments() const { return fragments_; }
    // Fragments whose range has arrived and is not yet written.
    const std::vector<std::shared_ptr<NEFragment>>& arrivedFragments() const { return arrived_; }
    // Whether the fragment is one of this scheduler's, fetching or arrived.
    bool holds(const std::shared_ptr<NEFragment>& fragment) const;
    // Some fragments fetch, every one of them has spent its attempts, and no range is on its
    // way to disk.
    bool everyFragmentFailed() const;
    // Cancels every fragment and lets them go.
    void cancelAll();

    std::int64_t handedOut() const { return position_; }
    const std::vector<std::shared_ptr<NERange>>& unfinished() const { return unfinished_; }

private:
    std::shared_ptr<NEFragment> fragmentFor(const std::shared_ptr<NERange>& range) const;
    bool inHand(const std::shared_ptr<NERange>& range) const;

    const std::string url_;
    const NEEntity entity_;
    const std::int64_t sliceSize_;
    const std::filesystem::path dataFile_;
    const std::shared_ptr<NESliceWriter> writer_;
    std::int64_t position_;
    std::vector<std::shared_ptr<NERange>> unfinished_;
    std::vector<std::shared_ptr<NEFragment>> fragments_;
    std::vector<std::shared_ptr<NEFragment>> arrived_;
};

} // namespace fardel
