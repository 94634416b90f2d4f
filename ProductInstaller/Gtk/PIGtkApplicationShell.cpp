/*
 * Carries out application-level requests with GTK: presenting the window, stopping through a
 * callback, renaming menu items and showing the about panel. The window and the menu are not owned
 * and must outlive this object; the menu and the callback may be absent.
 */
#include "ProductInstaller/Gtk/PIGtkApplicationShell.h"

#include "ProductInstaller/Gtk/Widgets/PIResources.h"

PIGtkApplicationShell::PIGtkApplicationShell(Gtk::Window& window, std::string applicationName,
                                             std::function<void()> stop, PIMainMenu* menu)
    : window_(window), applicationName_(std::move(applicationName)), stop_(std::move(stop)), menu_(menu)
{
}

void PIGtkApplicationShell::setMenuItemTitles(const std::string& about, const std::string& hide,
                                              const std::string& quit)
{
    if (menu_ != nullptr)
        menu_->setTitles(about, hide, quit);
}

void PIGtkApplicationShell::activate()
{
    window_.present();
}

void PIGtkApplicationShell::stop()
{
    if (stop_)
        stop_();
}

void PIGtkApplicationShell::showAboutPanel(const std::string& versionText)
{
    // Built on first use and kept, since closing only hides it. The version is set on every call.
    if (!aboutPanel_) {
        aboutPanel_ = std::make_unique<Gtk::AboutDialog>();
        aboutPanel_->set_transient_for(window_);
        aboutPanel_->set_hide_on_close(true);
        aboutPanel_->set_program_name(applicationName_);
        aboutPanel_->set_logo(PIResources::texture("AppIcon.png"));
    }
    aboutPanel_->set_version(versionText);
    aboutPanel_->present();
}
