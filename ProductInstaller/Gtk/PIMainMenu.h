#pragma once

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include <functional>
#include <string>

namespace Gtk {
class Window;
}

// The installer's main menu: About, Hide and Quit (titled with the installer's name), then
// the product page, help, the licence, the privacy policy and the direct download, then
// Uninstall. It opens
// from the menu button in the title bar (and F10); Ctrl+Q quits and F1 opens the help.
class PIMainMenu {
public:
    struct Commands {
        std::function<void()> about, hide, quit, product, help, license, privacyPolicy, directDownload, uninstall;
    };

    // Installs the menu's actions on the window; the texts are built in English and then
    // localized, the three titled items from "About %@", "Hide %@" and "Quit %@".
    PIMainMenu(Gtk::Window& window, const std::string& applicationName, Commands commands);

    const Glib::RefPtr<Gio::Menu>& menu() const { return menu_; }
    // New titles for the About, Hide and Quit items (already localized and filled in).
    void setTitles(const std::string& about, const std::string& hide, const std::string& quit);
    // Whether Uninstall can be chosen.
    void setUninstallEnabled(bool enabled);
    // The items (through every section), as "label → action".
    static std::vector<std::pair<std::string, std::string>> items(const Glib::RefPtr<Gio::MenuModel>& menu);

private:
    Glib::RefPtr<Gio::Menu> menu_;
    Glib::RefPtr<Gio::Menu> application_; // About
    Glib::RefPtr<Gio::Menu> ending_;      // Hide, Quit
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};
