#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

// The installer's deliberate waits: a launch tried again a second later, the post-install
// page address waited for in steps of 100 ms, a question asked again after a while. Tests
// shorten them (or see them without waiting) through PauseTesting.
namespace Pause {

// Blocks the calling thread for the duration (as scaled).
void sleepFor(std::chrono::milliseconds duration);
// The same, ending early when a stop is requested of the token; false when it was.
bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop);

// How long a wait of this duration lasts in this process (for timers on the main queue).
std::chrono::milliseconds scaled(std::chrono::milliseconds duration);

} // namespace Pause

// Seams for tests; a program that merely installs never calls these.
namespace PauseTesting {

// Multiplies every wait (1 by default). Child processes take the factor from the environment
// variable PI_TEST_DELAY_SCALE.
void setScale(double scale);

// Receives the duration asked for by every sleepFor, before it is slept (as scaled); an empty
// observer removes it. Returns the observer set before.
using Observer = std::function<void(std::chrono::milliseconds requested)>;
Observer setObserver(Observer observer);

} // namespace PauseTesting
