// The stall watch of a download: told once per quiet spell, never while bytes come, never
// when not watching.

#include "ProductInstaller/Installation/StallWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto quiet = 100ms;

// Waits (generously) until the watch has spoken `count` times.
bool toldAtLeast(const std::atomic<int>& told, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (told.load() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(StallWatch, TellsOncePerQuietSpellAndAgainOnlyAfterBytesCame)
{
    std::atomic<int> told{0};
    StallWatch watch(quiet, [&] { ++told; });
    watch.start();
    ASSERT_TRUE(toldAtLeast(told, 1));
    EXPECT_TRUE(watch.isQuiet());
    std::this_thread::sleep_for(quiet * 3);
    EXPECT_EQ(told.load(), 1) << "one quiet spell is told once";

    watch.bytesArrived();
    EXPECT_FALSE(watch.isQuiet());
    ASSERT_TRUE(toldAtLeast(told, 2)) << "a new spell after the bytes";
}

TEST(StallWatch, SaysNothingWhileBytesComeOrOnceStopped)
{
    // A long quiet time against bytes every 20 ms: even a loaded machine that oversleeps a
    // lot stays well inside it.
    constexpr auto longQuiet = 2s;
    std::atomic<int> told{0};
    StallWatch watch(longQuiet, [&] { ++told; });
    watch.start();
    const auto until = std::chrono::steady_clock::now() + longQuiet * 2;
    while (std::chrono::steady_clock::now() < until) {
        watch.bytesArrived();
        std::this_thread::sleep_for(20ms);
    }
    watch.stop();
    EXPECT_FALSE(watch.isQuiet());
    std::this_thread::sleep_for(longQuiet + 500ms);
    EXPECT_FALSE(watch.isQuiet()) << "not watched";
    EXPECT_EQ(told.load(), 0);
}

} // namespace
