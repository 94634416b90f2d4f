/*
 * Builds the menu model and the actions behind it. Items refer to actions by name, and the group
 * inserted in the window under the "menu" prefix leads those names to the caller's commands. The
 * shortcuts activate the same names, so the keyboard and the menu share one path. setTitles
 * refills two sections kept as members, while the link items stay as the constructor made them.
 */
#include "ProductInstaller/Gtk/PIMainMenu.h"

#include "ProductInstaller/Localization/GtkLocalization.h"
#include "ProductInstaller/Localization/Localized.h"

#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

PIMainMenu::PIMainMenu(Gtk::Window& window, const std::string& applicationName, Commands commands)
    : menu_(Gio::Menu::create()), actions_(Gio::SimpleActionGroup::create())
{
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"about", commands.about},
        {"hide", commands.hide},
        {"quit", commands.quit},
        {"product", commands.product},
        {"help", commands.help},
        {"license", commands.license},
        {"privacy-policy", commands.privacyPolicy},
        {"direct-download", commands.directDownload},
    };
    for (const auto& [name, command] : actions) {
        // The command is copied into the action, because the array it comes from ends with the
        // constructor. One left empty makes its item do nothing.
        actions_->add_action(name, [command = command] {
            if (command)
                command();
        });
    }
    window.insert_action_group("menu", actions_);

    // The menu refers to these sections and doesn't copy them, so what setTitles puts in them
    // later appears without appending the sections again.
    application_ = Gio::Menu::create();
    ending_ = Gio::Menu::create();
    auto links = Gio::Menu::create();
    links->append("Product Page", "menu.product");
    links->append("Help", "menu.help");
    links->append("License Agreement", "menu.license");
    links->append("Privacy Policy", "menu.privacy-policy");
    links->append("Direct Download", "menu.direct-download");
    menu_->append_section(application_);
    menu_->append_section(links);
    menu_->append_section(ending_);
    localizeStrings(menu_);
    // Titled after the menu is localized: their titles come from formats.
    auto title = [&applicationName](const char* format) { return formatted(localized(format), {applicationName}); };
    setTitles(title("About %@"), title("Hide %@"), title("Quit %@"));

    auto shortcuts = Gtk::ShortcutController::create();
    // Global scope lets the keys work wherever in the window the focus is.
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->add_shortcut(
        Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Control>q"), Gtk::NamedAction::create("menu.quit")));
    shortcuts->add_shortcut(
        Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("F1"), Gtk::NamedAction::create("menu.help")));
    window.add_controller(shortcuts);
}

void PIMainMenu::setTitles(const std::string& about, const std::string& hide, const std::string& quit)
{
    // An item in a Gio::Menu can't be edited in place, so a new title means taking the item out
    // and adding it again under the same action name.
    application_->remove_all();
    application_->append(about, "menu.about");
    ending_->remove_all();
    ending_->append(hide, "menu.hide");
    ending_->append(quit, "menu.quit");
}

// Walks the model depth first, in the order shown. A section's own entry has a link and no action,
// so it adds nothing itself and its inner items follow in its place: this menu's list starts with
// "menu.about" and ends with "menu.quit".
std::vector<std::pair<std::string, std::string>> PIMainMenu::items(const Glib::RefPtr<Gio::MenuModel>& menu)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (int index = 0; index < menu->get_n_items(); ++index) {
        auto label = menu->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        auto action = menu->get_item_attribute(index, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
        if (label && action) {
            found.emplace_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get(),
                               Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get());
        }
        for (auto link : {Gio::MenuModel::Link::SECTION, Gio::MenuModel::Link::SUBMENU}) {
            if (auto inner = menu->get_item_link(index, link)) {
                auto more = items(inner);
                found.insert(found.end(), more.begin(), more.end());
            }
        }
    }
    return found;
}
