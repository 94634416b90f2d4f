#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>

// Running the GLib main context the window lives on, for the tests and the screenshots.

// Runs the main context until the condition holds (or the limit has passed).
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs the main context for a short while, so that pending work, layout and drawing happen.
void runFor(std::chrono::milliseconds duration);
// Lets the widget's frame clock run the given number of frames.
void runFrames(Gtk::Widget& widget, int frames = 2);
// Shows the window and waits until it is mapped, laid out and drawn.
void present(Gtk::Window& window);
