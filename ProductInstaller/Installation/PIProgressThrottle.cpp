/*
 * Accepts or refuses progress values, measuring from the last accepted one, so small refused steps
 * add up until one passes.
 */
#include "ProductInstaller/Installation/PIProgressThrottle.h"

#include <cmath>

bool PIProgressThrottle::accept(double value, Clock::time_point now)
{
    if (lastRecordDate_ && now - *lastRecordDate_ < minimumInterval) {
        return false;
    }
    if (std::fabs(lastProgressValue_ - value) < minimumChange) {
        return false;
    }
    lastRecordDate_ = now;
    lastProgressValue_ = value;
    return true;
}
