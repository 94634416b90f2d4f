#pragma once

// Seams for the library's own tests, in a static library of their own (FardelTesting) that only
// the tests link: libFardel.so carries none of them. The shipped tuning values hold unless a
// test changes them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fardel::FardelTesting {

// Receives every line the library writes to the system log (besides the log itself); an empty
// sink removes it. The library carries its own copy of the log, so a sink installed elsewhere
// in the process does not see these lines.
void setLogSink(std::function<void(std::string_view)> sink);

// Multiplies every automatic-retry delay (normally retryConnectTimeInterval, 5.0 s). Child
// processes take the factor from the environment variable FARDEL_TEST_RETRY_DELAY_SCALE.
void setRetryDelayScale(double scale);
// Multiplies the time-out of every request of the library (normally 10 s for a range and the
// range probe, 60 s for a single stream; whole seconds, rounded up, at least one).
void setRequestTimeoutScale(double scale);
// How many attempts without progress a range or a single stream gets (normally
// Fardel::maxRetryConnectCount, 80); zero puts the shipped budget back.
void setAttemptBudget(std::uint64_t attempts);

// Holds every record write of a sliced transfer back this long before it writes (zero: not
// at all), so that a test can see what happens while a record is on its way.
void setRecordWriteDelay(std::chrono::milliseconds delay);
// Runs before every record write of a sliced transfer, on its writer queue (empty: nothing), so
// that a test can hold the writes back until it lets them go.
void setBeforeRecordWrite(std::function<void()> hook);
// Tell, in the order the disk work is done, of every flush of a sliced transfer's data file (the
// bytes of the ranges it brought to disk) and of every record written (the bytes it counts).
void setFlushObserver(std::function<void(std::uint64_t bytes)> observer);
void setRecordObserver(std::function<void(std::int64_t writtenLength)> observer);

// The label of the library queue whose thread runs the caller; empty on any other thread.
std::string currentQueueLabel();

} // namespace fardel::FardelTesting
