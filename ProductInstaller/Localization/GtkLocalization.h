#pragma once

#include <giomm/menu.h>
#include <giomm/menuitem.h>

namespace Gtk {
class Button;
class Entry;
class Label;
} // namespace Gtk
class PIButton;

// Replaces, in place, the English texts a window's controls were built with by their
// translations (`localized`). Texts keep their attributes: the attributes of a text's first
// character are carried over the whole translated text.

// A menu: every item in order, through submenus and sections at every depth.
void localizeStrings(const Glib::RefPtr<Gio::Menu>& menu);
// A menu item: its title, then its submenu and section.
void localizeStrings(const Glib::RefPtr<Gio::MenuItem>& item);
// A label: its text.
void localizeStrings(Gtk::Label& label);
// A text field: its text and its placeholder.
void localizeStrings(Gtk::Entry& field);
// A button: its tooltip and its title.
void localizeStrings(Gtk::Button& button);
// A custom button: its tooltip, its title and its alternate title.
void localizeStrings(PIButton& button);
