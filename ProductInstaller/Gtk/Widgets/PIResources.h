#pragma once

#include <gdkmm/texture.h>

#include <filesystem>
#include <string>

// The installer's pictures are files of its bundle's Contents/Resources, so that a maker
// replaces them without building anything: AppIcon.png (the application icon of the window,
// the About panel and the dialogs), Background.png (the welcome face) and Loading.png (the
// promotional area's placeholder). The style sheet is compiled into the program as a GLib
// resource (/ProductInstaller/Style.css).
namespace PIResources {

// The folder the pictures are read from: the main bundle's resources folder, unless another
// one was set (a window made outside a bundle, as in tests). Main thread only.
std::filesystem::path picturesFolder();
void setPicturesFolder(std::filesystem::path folder);

// The picture of that name in the pictures folder; none when the file is missing or holds no
// picture (its place in the window stays empty), which the log says with the file's path.
Glib::RefPtr<Gdk::Texture> texture(const std::string& name);

// The application icon's name in the display's icon theme: AppIcon.png of the pictures folder.
std::string applicationIconName();

// Loads the style sheet for every window of the display (once).
void applyStyleSheet();

} // namespace PIResources
