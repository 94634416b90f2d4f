#pragma once

#include <gdk/gdk.h>

#include <optional>

class PIGoogleReporter;

// The size of the main screen, in points: GDK's logical pixels, which a desktop scale of 2
// halves against the device's.
struct PIScreenSize {
    int width = 0;
    int height = 0;
};

// The main screen of the display: its primary monitor on X11, else the first monitor it
// lists. None without a display or a monitor.
std::optional<PIScreenSize> mainScreenSize(GdkDisplay* display);

// Gives the reporter the default display's main screen size, now and whenever the display's
// monitors change (one is added, removed or resized). Without a screen the reporter keeps
// what it had ("0x0" at first).
void reportScreenSize(PIGoogleReporter& reporter);
