#include "Fardel/Tuning.h"

#include "Fardel/Fardel.h"

#include <atomic>
#include <cstdlib>

namespace fardel::Tuning {
namespace {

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

std::atomic<double>& scale()
{
    static std::atomic<double> factor{scaleFromEnvironment()};
    return factor;
}

} // namespace

double retryDelaySeconds()
{
    return Fardel::retryConnectTimeInterval() * scale().load();
}

void setRetryDelayScale(double factor)
{
    scale().store(factor >= 0 ? factor : 0);
}

} // namespace fardel::Tuning
