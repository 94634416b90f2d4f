/*
 * Checks that queued callbacks run on GLib's default main context, in order, from this or another
 * thread, and after a delay. Each test first acquires that context, so its own thread counts as
 * the main one, then iterates the context until the callbacks have set what they capture, and
 * releases it at the end.
 */
#include "ProductInstaller/Platform/MainQueue.h"

#include <atomic>
#include <glib.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Runs the default main context until `done` holds or a generous limit passes.
void runMainLoopUntil(const std::function<bool()>& done)
{
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) {
        // TRUE lets an iteration sleep until a source is ready, so the loop does not spin; the
        // deadline is looked at between iterations.
        g_main_context_iteration(nullptr, TRUE);
    }
}

TEST(MainQueue, WorkFromTheMainThreadRunsLaterInOrder)
{
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] { order.push_back(2); });
    MainQueue::async([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty()) << "never run inside the call";
    EXPECT_TRUE(MainQueue::isMainThread());
    runMainLoopUntil([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    g_main_context_release(nullptr);
}

TEST(MainQueue, WorkFromAnotherThreadWakesTheLoop)
{
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::async([&] {
            onMain = MainQueue::isMainThread();
            ran = true;
        });
    });
    // The worker's callback runs inside this loop, on the thread that owns the context, not in the
    // worker.
    runMainLoopUntil([&] { return ran.load(); });
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
    g_main_context_release(nullptr);
}

TEST(MainQueue, DelayedWorkWaitsItsTime)
{
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    bool ran = false;
    gint64 start = g_get_monotonic_time();
    MainQueue::asyncAfter(0.2, [&] { ran = true; });
    runMainLoopUntil([&] { return ran; });
    EXPECT_TRUE(ran);
    // Monotonic time is in microseconds: 190,000 leaves 10 ms of slack below the 0.2 s asked for.
    EXPECT_GE(g_get_monotonic_time() - start, 190 * 1000);
    g_main_context_release(nullptr);
}

} // namespace
