#pragma once

// Demo's window, a module of its bundle (Contents/PlugIns/libDemoWindow.so) over the desktop's
// GTK 4 alone, so that Demo itself needs no GTK and starts on a system without it. Its one entry,
// with C linkage: shows a window with the summary and the details of what Demo was started with
// until it is closed (at once after it has been shown when closeWhenShown is set), and returns
// the exit status, or demoWindowCannotOpen when no window can be opened on the display.
inline constexpr const char* demoWindowFile = "libDemoWindow.so";
inline constexpr const char* demoWindowEntry = "DemoShowWindow";
using DemoWindowEntry = int (*)(const char* summary, const char* details, int closeWhenShown);
inline constexpr int demoWindowCannotOpen = -1;
