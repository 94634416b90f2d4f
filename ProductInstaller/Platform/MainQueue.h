#pragma once

#include <functional>

// The main queue: work that must run on the main thread, in submission order, driven by the
// GLib main context that the GTK window and the terminal front end both run.
namespace MainQueue {

void async(std::function<void()> work);
void asyncAfter(double seconds, std::function<void()> work);

// Whether the calling thread owns the main context (is the main thread).
bool isMainThread();

} // namespace MainQueue
