/*
 * Runs timers and animations against a time that moves only in advance. Both are kept as entries
 * with a due moment, and the handle given to the caller shares the entry: dropping the handle
 * switches the entry off, and the next advance removes it. So a caller has to keep the handle for
 * as long as the action should still run.
 */
#include "tests/WebView/ManualClock.h"

#include <algorithm>

struct ManualClock::Entry {
    double due = 0;
    double interval = 0; // repeating timers only
    bool repeats = false;
    std::function<void()> action;
    // Animations only.
    Progress progress;
    double start = 0;
    double duration = 0;
    bool active = true;
};

class ManualClock::EntryHandle final : public AnimationClock::Handle {
public:
    explicit EntryHandle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~EntryHandle() override { entry_->active = false; }

private:
    std::shared_ptr<Entry> entry_;
};

ManualClock::ManualClock() : previous_(AnimationClock::install(this)) {}

ManualClock::~ManualClock()
{
    AnimationClock::install(previous_);
}

std::unique_ptr<AnimationClock::Handle> ManualClock::schedule(double delay, bool repeats, std::function<void()> action)
{
    auto entry = std::make_shared<Entry>();
    entry->due = now_ + std::max(0.0, delay);
    entry->interval = std::max(0.0, delay);
    // A repeating timer without a delay would stay due for ever and keep advance from ending, so
    // it runs once.
    entry->repeats = repeats && delay > 0;
    entry->action = std::move(action);
    entries_.push_back(entry);
    return std::make_unique<EntryHandle>(entry);
}

std::unique_ptr<AnimationClock::Handle> ManualClock::animate(double duration, Progress progress,
                                                            std::function<void()> completion)
{
    auto entry = std::make_shared<Entry>();
    entry->start = now_;
    entry->duration = std::max(0.0, duration);
    entry->due = now_ + entry->duration;
    entry->progress = std::move(progress);
    entry->action = std::move(completion);
    entries_.push_back(entry);
    // The start is shown at once; an animation of no duration reaches 1.0 at the next advance,
    // even one of 0 seconds.
    entry->progress(0.0);
    return std::make_unique<EntryHandle>(entry);
}

void ManualClock::advance(double seconds)
{
    const double target = now_ + seconds;
    for (;;) {
        std::erase_if(entries_, [](const auto& entry) { return !entry->active; });
        auto next = std::min_element(entries_.begin(), entries_.end(),
                                     [](const auto& a, const auto& b) { return a->due < b->due; });
        // The tolerance keeps rounding in summed times from putting off an action that is due
        // exactly at the target.
        if (next == entries_.end() || (*next)->due > target + 1e-9) {
            break;
        }
        // Held by a pointer of its own, as the action may add entries and so move the vector's
        // elements.
        const std::shared_ptr<Entry> entry = *next;
        now_ = std::max(now_, entry->due);
        if (entry->progress) {
            entry->active = false;
            entry->progress(1.0);
        } else if (entry->repeats) {
            // A timer of 0.5 started at 1000 runs at 1000.5 and 1001 in an advance of 1.2, and is
            // then due at 1001.5.
            entry->due += entry->interval;
        } else {
            entry->active = false;
        }
        entry->action();
    }
    now_ = target;
    // A copy, as a progress call may add entries. An animation of 2 seconds gets 0.25 after an
    // advance of 0.5.
    const auto running = entries_;
    for (const auto& entry : running) {
        if (entry->active && entry->progress && entry->duration > 0) {
            entry->progress(std::min(1.0, (now_ - entry->start) / entry->duration));
        }
    }
}

std::size_t ManualClock::pending() const
{
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return entry->active; }));
}
