/*
 * Cuts a file into ranges and tracks each through fetching, arrival and writing. handOut creates
 * fragments, arrived moves one from fragments_ to arrived_ and frees its slot, and written removes
 * both the fragment and its range. drop removes only the fragment, which leaves the range in
 * unfinished_ for a later handOut. There is no lock, so calls must come one at a time.
 */
#include "Fardel/NESliceScheduler.h"

#include <algorithm>

namespace fardel {

NESliceScheduler::NESliceScheduler(std::string url, NEEntity entity, std::int64_t sliceSize, std::int64_t handedOut,
                                   std::vector<std::shared_ptr<NERange>> unfinished, std::filesystem::path dataFile,
                                   std::shared_ptr<NESliceWriter> writer)
    : url_(std::move(url)), entity_(std::move(entity)), sliceSize_(sliceSize), dataFile_(std::move(dataFile)),
      writer_(std::move(writer)), position_(handedOut)
{
    // A record may list the same bytes twice; they are fetched (and counted) once.
    for (auto& range : unfinished) {
        const bool listed = std::any_of(unfinished_.begin(), unfinished_.end(), [&](const auto& kept) {
            return kept->location() == range->location() && kept->length() == range->length();
        });
        if (!listed) {
            unfinished_.push_back(std::move(range));
        }
    }
}

std::shared_ptr<NEFragment> NESliceScheduler::fragmentFor(const std::shared_ptr<NERange>& range) const
{
    return std::make_shared<NEFragment>(url_, range, entity_, dataFile_, writer_);
}

bool NESliceScheduler::inHand(const std::shared_ptr<NERange>& range) const
{
    auto fetches = [&](const auto& fragment) { return fragment->range() == range; };
    return std::any_of(fragments_.begin(), fragments_.end(), fetches) ||
           std::any_of(arrived_.begin(), arrived_.end(), fetches);
}

std::vector<std::shared_ptr<NEFragment>> NESliceScheduler::handOut(std::size_t limit)
{
    std::vector<std::shared_ptr<NEFragment>> started;
    std::vector<std::shared_ptr<NERange>> newRanges;
    auto slotsInUse = [&] { return started.size() + fragments_.size(); };

    while (position_ < entity_.length && slotsInUse() < limit) {
        // The last slice is cut to fit: a length of 10 with slices of 4 gives {0, 4}, {4, 4} and
        // {8, 2}.
        const auto length = std::min(sliceSize_, entity_.length - position_);
        auto range = NERange::range(static_cast<std::uint64_t>(position_), static_cast<std::uint64_t>(length));
        started.push_back(fragmentFor(range));
        newRanges.push_back(range);
        position_ += length;
    }
    // Slots are left here only when the position has reached the file's end.
    if (slotsInUse() < limit) {
        for (const auto& range : unfinished_) {
            if (slotsInUse() >= limit) {
                break;
            }
            if (!inHand(range)) {
                started.push_back(fragmentFor(range));
            }
        }
    }
    // The new ranges join the list only now. Added earlier, the loop above would find them without
    // a fragment in fragments_ or arrived_ and start each a second time.
    unfinished_.insert(unfinished_.end(), newRanges.begin(), newRanges.end());
    fragments_.insert(fragments_.end(), started.begin(), started.end());
    return started;
}

void NESliceScheduler::arrived(const std::shared_ptr<NEFragment>& fragment)
{
    // A fragment that was dropped, cancelled or has already arrived is not found, so the call does
    // nothing. The argument must not refer to an element of fragments_ itself, because the erase
    // changes that element before it is stored in arrived_.
    if (std::erase(fragments_, fragment) > 0) {
        arrived_.push_back(fragment);
    }
}

void NESliceScheduler::written(const std::shared_ptr<NEFragment>& fragment)
{
    drop(fragment);
    std::erase(unfinished_, fragment->range());
}

void NESliceScheduler::drop(const std::shared_ptr<NEFragment>& fragment)
{
    std::erase(fragments_, fragment);
    std::erase(arrived_, fragment);
}

bool NESliceScheduler::holds(const std::shared_ptr<NEFragment>& fragment) const
{
    return std::find(fragments_.begin(), fragments_.end(), fragment) != fragments_.end() ||
           std::find(arrived_.begin(), arrived_.end(), fragment) != arrived_.end();
}

bool NESliceScheduler::everyFragmentFailed() const
{
    // all_of is true for an empty list, so without the first check a scheduler that has handed out
    // nothing would count as failed.
    return !fragments_.empty() && arrived_.empty() &&
           std::all_of(fragments_.begin(), fragments_.end(),
                       [](const auto& fragment) { return fragment->state() == NEFragment::State::Failed; });
}

// The unfinished ranges and the position stay as they are, so a later handOut would fetch the
// cancelled ranges again.
void NESliceScheduler::cancelAll()
{
    for (const auto& fragment : fragments_) {
        fragment->cancel();
    }
    for (const auto& fragment : arrived_) {
        fragment->cancel();
    }
    fragments_.clear();
    arrived_.clear();
}

} // namespace fardel
