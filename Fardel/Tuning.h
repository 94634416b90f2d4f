#pragma once

#include <cstdint>

namespace fardel {

// The library's waits and budgets, each the shipped value times (or, for the budget, in place
// of it) what only tests change (FardelTesting): the delay before an automatic retry,
// Fardel::retryConnectTimeInterval() (5.0 s; child processes take its factor from the
// environment variable FARDEL_TEST_RETRY_DELAY_SCALE), the time-out of the library's requests
// and the budget of attempts without progress, Fardel::maxRetryConnectCount() (80).
namespace Tuning {

double retryDelaySeconds();
void setRetryDelayScale(double scale);

// The time-out of a request whose shipped time-out is `shippedSeconds`.
double requestTimeoutSeconds(double shippedSeconds);
void setRequestTimeoutScale(double scale);

// How many attempts in a row without progress a range or a single stream gets before its
// download ends.
std::uint64_t attemptBudget();
// Zero puts the shipped budget back.
void setAttemptBudget(std::uint64_t attempts);

} // namespace Tuning

} // namespace fardel
