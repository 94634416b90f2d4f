#pragma once

#include <chrono>

namespace fardel {

// The delay before an automatic retry: Fardel::retryConnectTimeInterval(), times the factor
// that only tests change (FardelTesting::setRetryDelayScale, or the environment variable
// FARDEL_TEST_RETRY_DELAY_SCALE for child processes).
namespace Tuning {

double retryDelaySeconds();
void setRetryDelayScale(double scale);

// How long a sliced transfer's record write waits before it writes: zero, unless a test
// holds the writes back (FardelTesting::setRecordWriteDelay).
std::chrono::milliseconds recordWriteDelay();
void setRecordWriteDelay(std::chrono::milliseconds delay);

} // namespace Tuning

} // namespace fardel
