#pragma once

// Seams for the library's own tests. A program that merely downloads never calls these; the
// shipped tuning values hold unless a test changes them.

#include "Fardel/Export.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace FardelTesting {

// Receives every line the library writes to the system log (besides the log itself); an empty
// sink removes it. The library carries its own copy of the log, so a sink installed elsewhere
// in the process does not see these lines.
FARDEL_EXPORT void setLogSink(std::function<void(std::string_view)> sink);

// Multiplies every automatic-retry delay (normally retryConnectTimeInterval, 5.0 s). Child
// processes take the factor from the environment variable FARDEL_TEST_RETRY_DELAY_SCALE.
FARDEL_EXPORT void setRetryDelayScale(double scale);

// Holds every record write of a sliced transfer back this long before it writes (zero: not
// at all), so that a test can see what happens while a record is on its way.
FARDEL_EXPORT void setRecordWriteDelay(std::chrono::milliseconds delay);

// The label of the library queue whose thread runs the caller; empty on any other thread.
FARDEL_EXPORT std::string currentQueueLabel();

} // namespace FardelTesting
