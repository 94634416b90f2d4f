#pragma once

#include "ProductInstaller/FrontEnd/PIFrontEnd.h"
#include "ProductInstaller/Gtk/PIMainMenu.h"

#include <gtkmm/aboutdialog.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

// The application around the main window: bringing it forward, the About panel, and the
// end of the event loop.
class PIGtkApplicationShell : public PIApplicationShell {
public:
    // `stop` ends the event loop (the application's quit); the menu, when there is one, takes
    // the titles of its About, Hide and Quit items.
    PIGtkApplicationShell(Gtk::Window& window, std::string applicationName, std::function<void()> stop,
                          PIMainMenu* menu = nullptr);

    void activate() override;
    void stop() override;
    // GTK's About panel: the installer's name and icon, and the version text under them.
    void showAboutPanel(const std::string& versionText) override;
    void setMenuItemTitles(const std::string& about, const std::string& hide, const std::string& quit) override;

    Gtk::AboutDialog* aboutPanel() { return aboutPanel_.get(); }

private:
    Gtk::Window& window_;
    std::string applicationName_;
    std::function<void()> stop_;
    PIMainMenu* menu_;
    std::unique_ptr<Gtk::AboutDialog> aboutPanel_;
};
