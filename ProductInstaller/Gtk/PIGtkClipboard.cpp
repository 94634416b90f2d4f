/*
 * Turns GDK's asynchronous clipboard read into a call that waits. Both routes share a Reading: on
 * the main thread the caller runs the main context itself until the text or the deadline comes,
 * while on another thread the read is queued to the main thread and the caller sleeps on the
 * condition variable. A timeout, a missing display and a clipboard without text all come back as
 * an empty string.
 */
#include "ProductInstaller/Gtk/PIGtkClipboard.h"

#include "ProductInstaller/Platform/MainQueue.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <glibmm/main.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct Reading {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string text;
};

// Starts reading on the main thread; the reading's state outlives a caller that gave up.
void startReading(const std::shared_ptr<Reading>& reading)
{
    auto display = Gdk::Display::get_default();
    auto finish = [reading](std::string text) {
        std::lock_guard lock(reading->mutex);
        reading->text = std::move(text);
        reading->finished = true;
        reading->done.notify_all();
    };
    if (!display) {
        finish("");
        return;
    }
    auto clipboard = display->get_clipboard();
    clipboard->read_text_async([clipboard, finish](Glib::RefPtr<Gio::AsyncResult>& result) {
        std::string text;
        try {
            text = clipboard->read_text_finish(result);
        } catch (const Glib::Error&) {
            // No text on the clipboard (empty, or something else than text).
        }
        finish(std::move(text));
    });
}

} // namespace

std::string PIGtkClipboard::text()
{
    auto reading = std::make_shared<Reading>();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (MainQueue::isMainThread()) {
        startReading(reading);
        auto* context = g_main_context_default();
        while (true) {
            {
                std::lock_guard lock(reading->mutex);
                if (reading->finished || std::chrono::steady_clock::now() >= deadline)
                    return reading->finished ? reading->text : std::string();
            }
            // Doesn't block, so the deadline is looked at again even when no event comes; the 1 ms
            // sleep keeps an idle wait from spinning. The lock is released before this, because
            // the iteration may run `finish`, which takes the same mutex.
            if (!g_main_context_iteration(context, FALSE))
                g_usleep(1000);
        }
    }
    MainQueue::async([reading] { startReading(reading); });
    std::unique_lock lock(reading->mutex);
    reading->done.wait_until(lock, deadline, [&] { return reading->finished; });
    return reading->finished ? reading->text : std::string();
}
