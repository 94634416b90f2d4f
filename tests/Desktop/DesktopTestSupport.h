#pragma once

#include "Support/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>

// Helpers of the desktop tests: what a desktop does with an entry and an icon, done by the
// libraries desktops use.

// A copy of the build's signed Demo.app (with its icon) at the path, its folders made.
void copyDemoApplication(const std::filesystem::path& bundle);

// A bundle whose executable is a shell script, with these Info.plist keys besides
// CFBundleIdentifier and CFBundleExecutable ("Product").
void makeScriptApplication(const std::filesystem::path& bundle, const std::string& identifier,
                           const PlistDictionary& info = {});

// A PNG picture of the size, drawn by ImageMagick.
std::string pngPicture(int width, int height);

// What desktop-file-validate says of the entry; empty when it finds nothing wrong.
std::string validationOf(const std::filesystem::path& entry);

// Starts the entry as the desktop would (GLib's desktop application launcher: the entry is
// loaded, its TryExec and Exec checked, Exec expanded and run), without a display, and waits
// for the program to end. None when it ran and ended with status 0; else what went wrong.
std::optional<std::string> launchAsTheDesktopWould(const std::filesystem::path& entry);

// The file the icon theme of the desktop (GTK's lookup of the hicolor theme in the folder of
// icon themes, then in the system's) gives for the icon name at the size; none when it finds none.
std::optional<std::filesystem::path> themeIconFile(const std::filesystem::path& iconThemes, const std::string& name,
                                                   int size);
