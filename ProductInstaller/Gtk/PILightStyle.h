#pragma once

#include <string>

// The installer keeps one style. Its window is white, in colours of its own, whatever the
// desktop's; its menu and About panel take their looks from GTK's theme, and so keep the
// theme's light form even when the desktop prefers a dark one (GTK's prefer-dark setting, or
// the dark form of a theme chosen by name, such as "Adwaita-dark").
namespace PILightStyle {

// For the whole application, from now on: later changes of the desktop's style are followed
// in their light form.
void keep();

// The light form of a theme: "Adwaita-dark" gives "Adwaita", "Default-hc-dark" "Default-hc";
// a theme that is light already is itself. A light form that is not installed gives GTK's own
// theme ("Default").
std::string lightThemeOf(const std::string& theme);

} // namespace PILightStyle
