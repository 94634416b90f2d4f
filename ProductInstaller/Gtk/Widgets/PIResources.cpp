#include "ProductInstaller/Gtk/Widgets/PIResources.h"

#include <gdkmm/display.h>
#include <gio/gio.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>

#include <mutex>

extern "C" void pi_resources_register_resource(void);

namespace PIResources {

namespace {

constexpr const char* prefix = "/ProductInstaller/";

void registerResources()
{
    static std::once_flag once;
    std::call_once(once, [] { pi_resources_register_resource(); });
}

} // namespace

std::string path(const std::string& name)
{
    registerResources();
    return prefix + name;
}

Glib::RefPtr<Gdk::Texture> texture(const std::string& name)
{
    return Gdk::Texture::create_from_resource(path(name));
}

void applyStyleSheet()
{
    static bool applied = false;
    auto display = Gdk::Display::get_default();
    if (applied || !display)
        return;
    applied = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_resource(path("Style.css"));
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The application icon for the window and the About panel, by its icon name.
    Gtk::IconTheme::get_for_display(display)->add_resource_path(path("icons"));
}

} // namespace PIResources
