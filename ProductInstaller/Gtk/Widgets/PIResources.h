#pragma once

#include <gdkmm/texture.h>

#include <string>

// The installer's pictures and style sheet, compiled into the program as GLib resources
// under /ProductInstaller/: Loading.png, Background.png, AppIcon.png (also the icon named
// "product-installer" in the display's icon theme) and Style.css.
namespace PIResources {

// The resource path of a file ("/ProductInstaller/Loading.png"); registers the resources
// on first use.
std::string path(const std::string& name);
Glib::RefPtr<Gdk::Texture> texture(const std::string& name);
// Loads the style sheet for every window of the display (once).
void applyStyleSheet();

} // namespace PIResources
