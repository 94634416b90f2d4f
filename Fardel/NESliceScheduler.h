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
// keeps as "FailureRanges"). Each fragment in hand fetches one unfinished range: the very
// range object that the unfinished list holds, so that a range is found and removed by
// identity alone. Used on the library's serial queue.
class NESliceScheduler {
public:
    NESliceScheduler(std::string url, NEEntity entity, std::int64_t sliceSize, std::int64_t handedOut,
                     std::vector<std::shared_ptr<NERange>> unfinished, std::filesystem::path dataFile,
                     std::shared_ptr<NESliceWriter> writer);

    // Makes the fragments that bring those in hand up to `limit`: new slices first, then the
    // unfinished ranges that no fragment in hand fetches, in their order. They are in hand
    // when this returns, in the order they are to be started.
    std::vector<std::shared_ptr<NEFragment>> handOut(std::size_t limit);

    // The fragment's range is written: the fragment leaves the hand, its range the unfinished.
    void written(const std::shared_ptr<NEFragment>& fragment);

    // Fragments in hand, in the order they were handed out.
    const std::vector<std::shared_ptr<NEFragment>>& fragments() const { return fragments_; }
    bool holds(const std::shared_ptr<NEFragment>& fragment) const;
    // Some fragments are in hand, and every one of them has spent its retries.
    bool everyFragmentFailed() const;
    // Cancels every fragment in hand and lets them go.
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
};

} // namespace fardel
