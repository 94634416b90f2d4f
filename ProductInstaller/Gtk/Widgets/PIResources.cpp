#include "ProductInstaller/Gtk/Widgets/PIResources.h"

#include "Support/Bundle.h"
#include "Support/Log.h"

#include <gdkmm/display.h>
#include <gio/gio.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>

#include <mutex>
#include <optional>
#include <vector>

extern "C" void pi_resources_register_resource(void);

namespace PIResources {

namespace {

std::optional<std::filesystem::path>& chosenFolder()
{
    static std::optional<std::filesystem::path> folder;
    return folder;
}

void registerResources()
{
    static std::once_flag once;
    std::call_once(once, [] { pi_resources_register_resource(); });
}

} // namespace

std::filesystem::path picturesFolder()
{
    return chosenFolder().value_or(Bundle::main().resourcesPath());
}

void setPicturesFolder(std::filesystem::path folder)
{
    chosenFolder() = std::move(folder);
}

Glib::RefPtr<Gdk::Texture> texture(const std::string& name)
{
    const std::filesystem::path file = picturesFolder() / name;
    GError* failure = nullptr;
    GdkTexture* picture = gdk_texture_new_from_filename(file.c_str(), &failure);
    if (picture == nullptr) {
        SystemLog::write("Cannot show the picture " + file.string() + ": " +
                         (failure != nullptr ? failure->message : "no picture"));
        g_clear_error(&failure);
        return {};
    }
    return Glib::wrap(picture);
}

std::string applicationIconName()
{
    // The icon theme finds a picture that lies directly in one of its search folders by the
    // file's name without its extension. The pictures folder takes the place of the one added
    // before, so that the theme never finds another folder's icon first.
    static std::string added;
    auto display = Gdk::Display::get_default();
    const std::string folder = picturesFolder().string();
    if (display && folder != added) {
        auto theme = Gtk::IconTheme::get_for_display(display);
        std::vector<std::string> paths = theme->get_search_path();
        std::erase(paths, added);
        paths.push_back(folder);
        theme->set_search_path(paths);
        added = folder;
    }
    return "AppIcon";
}

void applyStyleSheet()
{
    static bool applied = false;
    auto display = Gdk::Display::get_default();
    if (applied || !display)
        return;
    applied = true;
    registerResources();
    auto provider = Gtk::CssProvider::create();
    provider->load_from_resource("/ProductInstaller/Style.css");
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace PIResources
