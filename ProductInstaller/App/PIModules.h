#pragma once

// The parts of the installer bundle that are shared objects, loaded at run time, and the one
// entry of each. The entries have C linkage and let no exception out: a part that fails says
// so through its result.
//
//   Contents/MacOS/ProductInstaller       the process entry: loads the program
//   Contents/Frameworks/                  the program, the download library and the copies of
//                                         the libraries a minimal system lacks
//   Contents/PlugIns/                     the window and its web pages, loaded only when there
//                                         is a display and the desktop's GTK (and WebKitGTK)
//                                         are installed
namespace PIModules {

// The installer itself, with its terminal front end: main(argc, argv), returning the exit status.
inline constexpr const char* programFile = "libProductInstaller.so";
inline constexpr const char* programEntry = "PIInstallerMain";
using ProgramEntry = int (*)(int argc, char** argv);

// The window (GTK, gtkmm): runs the installer with its window and returns the exit status, or
// windowCannotOpen when no window can be opened on the display.
inline constexpr const char* windowFile = "libProductInstallerWindow.so";
inline constexpr const char* windowEntry = "PIRunWindowInstaller";
using WindowEntry = int (*)();
inline constexpr int windowCannotOpen = -1;

// The window's web pages (WebKitGTK): puts the promotional web view and the link sheet's page
// into the main window (a PIMainWindow, with the bundle it shows) and says whether they could
// start; without them the window keeps its placeholders.
inline constexpr const char* webContentFile = "libProductInstallerWebContent.so";
inline constexpr const char* webContentEntry = "PIAttachWebViews";

} // namespace PIModules
