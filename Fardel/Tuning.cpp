/*
 * Combines the shipped waits and attempt budget with overrides held in atomics, so setters and
 * readers may run on different threads. Each getter reads its override anew, so a change affects
 * later calls only.
 */
#include "Fardel/Tuning.h"

#include "Fardel/Fardel.h"

#include <atomic>
#include <cstdlib>

namespace fardel::Tuning {
namespace {

// Unset, empty, non-numeric, negative or NaN text gives 1.0; zero is accepted and removes the
// delay.
double scaleFromEnvironment()
{
    const char* text = std::getenv("FARDEL_TEST_RETRY_DELAY_SCALE");
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return (end != text && value >= 0) ? value : 1.0;
}

// The environment is read once, at first use; a later setRetryDelayScale replaces that factor.
std::atomic<double>& retryScale()
{
    static std::atomic<double> factor{scaleFromEnvironment()};
    return factor;
}

std::atomic<double> timeoutScale{1.0};
std::atomic<std::uint64_t> budget{0}; // zero: the shipped one

} // namespace

double retryDelaySeconds()
{
    return Fardel::retryConnectTimeInterval() * retryScale().load();
}

void setRetryDelayScale(double factor)
{
    retryScale().store(factor >= 0 ? factor : 0);
}

double requestTimeoutSeconds(double shippedSeconds)
{
    return shippedSeconds * timeoutScale.load();
}

void setRequestTimeoutScale(double factor)
{
    // A time-out of nothing would mean the request's default one.
    timeoutScale.store(factor > 0 ? factor : 1.0);
}

std::uint64_t attemptBudget()
{
    // Loaded once, so the value tested is the value returned.
    const std::uint64_t attempts = budget.load();
    return attempts > 0 ? attempts : Fardel::maxRetryConnectCount();
}

void setAttemptBudget(std::uint64_t attempts)
{
    budget.store(attempts);
}

} // namespace fardel::Tuning
