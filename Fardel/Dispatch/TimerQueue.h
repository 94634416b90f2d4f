#pragma once

#include <chrono>
#include <functional>

namespace fardel {

// Delayed work on one background timer thread for the whole library: each item runs on that
// thread once its delay has passed (earliest first, then in submission order).
namespace TimerQueue {

void after(double seconds, std::function<void()> work);

} // namespace TimerQueue

} // namespace fardel
