/*
 * Plays sequences of timed values through a PIProgressThrottle and checks which ones it accepts.
 * Each case gives its updates as offsets from one start time, and the test body feeds them in
 * order to a single fresh throttle, so a verdict depends on the updates before it. The time is an
 * argument of accept, so no test sleeps.
 */
#include "ProductInstaller/Installation/PIProgressThrottle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

struct Update {
    std::chrono::milliseconds at; // since the first update
    double value;
    bool shown;
};

struct ThrottleCase {
    const char* name;
    std::vector<Update> updates;
};

void PrintTo(const ThrottleCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class ProgressThrottle : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ProgressThrottle, ShowsOnlyUpdatesAtLeastATenthOfASecondAndATenthOfAPointApart)
{
    PIProgressThrottle throttle;
    const auto start = PIProgressThrottle::Clock::now();
    for (const auto& update : GetParam().updates) {
        EXPECT_EQ(throttle.accept(update.value, start + update.at), update.shown)
            << update.value << " at " << update.at.count() << " ms";
    }
}

// Both distances are measured from the last shown update, not the last offered one. In
// SmallChangesNeverShow 10.15 shows because it is 0.15 from 10; in the last case 20 shows at 100
// ms, counted from 0 ms.
INSTANTIATE_TEST_SUITE_P(
    Updates, ProgressThrottle,
    ::testing::Values(
        ThrottleCase{"WithinATenthOfASecondOnlyTheFirstShows",
                     {{0ms, 10, true}, {40ms, 10.05, false}, {80ms, 10.2, false}}},
        ThrottleCase{"LaterChangesShow", {{0ms, 10, true}, {100ms, 10.2, true}, {250ms, 30, true}}},
        ThrottleCase{"SmallChangesNeverShow",
                     {{0ms, 10, true}, {500ms, 10.05, false}, {900ms, 9.95, false}, {1000ms, 10.15, true}}},
        ThrottleCase{"TheFirstZeroIsNoChange", {{0ms, 0, false}, {10ms, 0.05, false}, {20ms, 0.5, true}}},
        ThrottleCase{"TheJumpBackAtTheEndIsDroppedWhenItComesTooSoon", {{0ms, 50, true}, {60ms, 0, false}}},
        ThrottleCase{"TheJumpBackAtTheEndShowsLater", {{0ms, 50, true}, {150ms, 0, true}}},
        ThrottleCase{"ADroppedUpdateDoesNotRestartTheInterval",
                     {{0ms, 10, true}, {90ms, 20, false}, {100ms, 20, true}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
