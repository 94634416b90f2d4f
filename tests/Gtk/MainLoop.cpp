/*
 * Drives the default GLib main context by polling. The loop in runUntil is the base: the timed
 * wait, the frame wait and the window presentation are all built on it.
 */
#include "tests/Gtk/MainLoop.h"

#include <gdkmm/frameclock.h>
#include <glib.h>

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto* context = g_main_context_default();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The iteration does not block, so the deadline is checked even when no event arrives; the
        // short sleep avoids a busy loop.
        if (!g_main_context_iteration(context, FALSE))
            g_usleep(1000);
    }
    return true;
}

void runFor(std::chrono::milliseconds duration)
{
    auto deadline = std::chrono::steady_clock::now() + duration;
    // The limit lies one second past the duration, so the condition normally ends the wait.
    runUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + std::chrono::seconds(1));
}

void runFrames(Gtk::Widget& widget, int frames)
{
    auto frameClock = widget.get_frame_clock();
    if (!frameClock) {
        runFor(std::chrono::milliseconds(20));
        return;
    }
    gint64 until = frameClock->get_frame_counter() + frames;
    // An idle widget requests no frames; the tick callback keeps the counter moving until it is
    // removed.
    guint id = widget.add_tick_callback([](const Glib::RefPtr<Gdk::FrameClock>&) { return true; });
    runUntil([&] { return frameClock->get_frame_counter() >= until; });
    widget.remove_tick_callback(id);
    runFor(std::chrono::milliseconds(5));
}

void present(Gtk::Window& window)
{
    window.present();
    runUntil([&] { return window.get_mapped(); });
    runFrames(window, 3);
}
