/*
 * Holds GTK's default settings to a light look. keep connects to the two settings that can turn
 * the style dark and corrects their present values; a later change comes back through styleChanged
 * to keepLight. lightThemeOf finds the replacement name by cutting the dark suffix and checking
 * that what remains is installed.
 */
#include "ProductInstaller/Gtk/PILightStyle.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace PILightStyle {

namespace {

constexpr const char* builtInTheme = "Default";

bool endsWithDark(const std::string& name, std::size_t& cut)
{
    // "Name-dark", "Name-Dark", "Name_dark": the convention of dark forms installed as themes
    // of their own.
    const std::string suffix = "dark";
    // Asks for at least one character before the separator: "-dark" (5 characters) is refused,
    // since cutting it would leave an empty name, while "a-dark" (6) passes with a cut of 1.
    if (name.size() <= suffix.size() + 1)
        return false;
    const std::size_t start = name.size() - suffix.size();
    const char separator = name[start - 1];
    if (separator != '-' && separator != '_')
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[start + i])) != suffix[i])
            return false;
    cut = start - 1;
    return true;
}

// Where GTK finds a theme of that name: among its own, or in the themes folders.
bool installed(const std::string& theme)
{
    const std::string resource = "/org/gtk/libgtk/theme/" + theme + "/gtk.css";
    // Themes built into GTK exist as resources and not as folders, so they are looked up first and
    // apart from the folders.
    if (g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
        return true;
    std::vector<std::filesystem::path> folders{std::filesystem::path(g_get_user_data_dir()) / "themes",
                                               std::filesystem::path(g_get_home_dir()) / ".themes"};
    for (const char* const* data = g_get_system_data_dirs(); *data != nullptr; ++data)
        folders.push_back(std::filesystem::path(*data) / "themes");
    // With an error code, exists reports a failed look-up as false instead of throwing; such a
    // folder counts as not holding the theme.
    std::error_code error;
    return std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
        return std::filesystem::exists(folder / theme / "gtk-4.0" / "gtk.css", error);
    });
}

void keepLight(GtkSettings* settings)
{
    gboolean preferDark = FALSE;
    char* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
    // Set only what is dark, so that setting it calls nothing back that would set it again.
    if (preferDark)
        g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    if (theme != nullptr) {
        const std::string light = lightThemeOf(theme);
        if (light != theme)
            g_object_set(settings, "gtk-theme-name", light.c_str(), nullptr);
    }
    // g_object_get hands over a copy of the string, which is the caller's to free; g_free accepts
    // null.
    g_free(theme);
}

void styleChanged(GtkSettings* settings, GParamSpec*, gpointer)
{
    keepLight(settings);
}

} // namespace

std::string lightThemeOf(const std::string& theme)
{
    std::size_t cut = 0;
    if (!endsWithDark(theme, cut))
        return theme;
    const std::string light = theme.substr(0, cut);
    return installed(light) ? light : builtInTheme;
}

void keep()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr)
        return;
    // One connection for the whole process: a second call corrects the present values without
    // doubling the handlers.
    static bool following = false;
    if (!following) {
        following = true;
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(styleChanged), nullptr);
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(styleChanged), nullptr);
    }
    keepLight(settings);
}

} // namespace PILightStyle
