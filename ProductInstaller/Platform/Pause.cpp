#include "ProductInstaller/Platform/Pause.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::mutex mutex;
std::optional<double> scaleSetByTest;
PauseTesting::Observer observer;

double environmentScale()
{
    static const double scale = [] {
        const char* text = std::getenv("PI_TEST_DELAY_SCALE");
        if (text == nullptr || text[0] == '\0') {
            return 1.0;
        }
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return end != text && *end == '\0' && value >= 0 ? value : 1.0;
    }();
    return scale;
}

double currentScale()
{
    std::lock_guard lock(mutex);
    return scaleSetByTest.value_or(environmentScale());
}

} // namespace

namespace Pause {

std::chrono::milliseconds scaled(std::chrono::milliseconds duration)
{
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(duration.count()) * currentScale()));
}

void sleepFor(std::chrono::milliseconds duration)
{
    PauseTesting::Observer current;
    {
        std::lock_guard lock(mutex);
        current = observer;
    }
    if (current) {
        current(duration);
    }
    const auto wait = scaled(duration);
    if (wait.count() > 0) {
        std::this_thread::sleep_for(wait);
    }
}

} // namespace Pause

namespace PauseTesting {

void setScale(double scale)
{
    std::lock_guard lock(mutex);
    scaleSetByTest = scale;
}

Observer setObserver(Observer newObserver)
{
    std::lock_guard lock(mutex);
    std::swap(observer, newObserver);
    return newObserver;
}

} // namespace PauseTesting
