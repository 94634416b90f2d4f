/*
 * Translates the texts of menus and controls where they stand, by reading each text, passing it
 * through `localized` and setting the result. Menus recurse: each item is translated, then the
 * menus it links to. Labels need more care, because their attributes belong to ranges of the old
 * text, and a button whose child is a label is handled as that label.
 */
#include "ProductInstaller/Localization/GtkLocalization.h"

#include "ProductInstaller/Gtk/Widgets/PIButton.h"
#include "ProductInstaller/Localization/Localized.h"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <pango/pango.h>

#include <string>

namespace {

// The attributes that apply to the first character of a label's text, stretched over the
// given length of text.
Pango::AttrList firstCharacterAttributes(Gtk::Label& label, std::size_t length)
{
    Pango::AttrList stretched;
    PangoAttrList* source = nullptr;
    if (label.get_use_markup()) {
        // The markup's own attributes; the label's extra attributes are added below.
        pango_parse_markup(label.get_label().c_str(), -1, 0, &source, nullptr, nullptr, nullptr);
    }
    Pango::AttrList own = label.get_attributes();
    PangoAttrList* extra = own.gobj();
    // The label's own attributes come second, so they replace the markup's where both set the same
    // type.
    for (PangoAttrList* list : {source, extra}) {
        if (list == nullptr)
            continue;
        PangoAttrIterator* iterator = pango_attr_list_get_iterator(list);
        GSList* first = pango_attr_iterator_get_attrs(iterator); // those covering index 0
        for (GSList* item = first; item != nullptr; item = item->next) {
            auto* attribute = static_cast<PangoAttribute*>(item->data);
            attribute->start_index = 0;
            // Pango counts in bytes, as does the length passed in: "Über" has 4 characters but
            // ends at 5.
            attribute->end_index = static_cast<guint>(length);
            pango_attr_list_change(stretched.gobj(), attribute); // takes the attribute
        }
        // Frees only the list's nodes; the attributes, copies made by the iterator, now belong to
        // `stretched`.
        g_slist_free(first);
        pango_attr_iterator_destroy(iterator);
    }
    if (source != nullptr)
        pango_attr_list_unref(source);
    return stretched;
}

void localizeMenuItem(const Glib::RefPtr<Gio::MenuItem>& item)
{
    if (auto label = item->get_attribute_value("label", Glib::VARIANT_TYPE_STRING)) {
        auto text = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get();
        item->set_label(localized(text));
    }
    for (const char* link : {"submenu", "section"}) {
        if (auto menu = std::dynamic_pointer_cast<Gio::Menu>(item->get_link(link)))
            localizeStrings(menu); // the item keeps pointing at the same, now translated, menu
    }
}

} // namespace

void localizeStrings(const Glib::RefPtr<Gio::Menu>& menu)
{
    for (int index = 0; index < menu->get_n_items(); ++index) {
        // An item inside a menu can't be edited, so a copy is translated and put back at the same
        // index. The count is unchanged after each round, which keeps the loop valid.
        auto item = Glib::wrap(g_menu_item_new_from_model(G_MENU_MODEL(menu->gobj()), index));
        localizeMenuItem(item);
        menu->remove(index);
        menu->insert_item(index, item);
    }
}

void localizeStrings(const Glib::RefPtr<Gio::MenuItem>& item)
{
    localizeMenuItem(item);
}

void localizeStrings(Gtk::Label& label)
{
    // The key is the text without its markup: "<b>Install</b> now" is looked up as "Install now",
    // and its translation becomes bold throughout.
    const std::string text = label.get_text();
    const std::string translated = localized(text);
    // Must come before the markup is switched off and the text replaced, since it reads both.
    Pango::AttrList attributes = firstCharacterAttributes(label, translated.size());
    label.set_use_markup(false);
    label.set_text(translated);
    label.set_attributes(attributes);
}

void localizeStrings(Gtk::Entry& field)
{
    // An empty text or placeholder stays empty, as `localized` returns an empty key unchanged.
    field.set_text(localized(field.get_text()));
    field.set_placeholder_text(localized(field.get_placeholder_text()));
}

void localizeStrings(Gtk::Button& button)
{
    if (button.get_has_tooltip())
        button.set_tooltip_text(localized(button.get_tooltip_text()));
    if (auto* label = dynamic_cast<Gtk::Label*>(button.get_child()))
        localizeStrings(*label);
    else if (!button.get_label().empty())
        button.set_label(localized(button.get_label()));
}

void localizeStrings(PIButton& button)
{
    if (!button.toolTip().empty())
        button.setToolTip(localized(button.toolTip()));
    // Works on a copy of the title and changes only its string, so the rest of the title is set
    // again as it was.
    auto translated = [](PIAttributedString title) {
        title.string = localized(title.string);
        return title;
    };
    if (!button.attributedTitle().empty())
        button.setAttributedTitle(translated(button.attributedTitle()));
    if (!button.attributedAlternateTitle().empty())
        button.setAttributedAlternateTitle(translated(button.attributedAlternateTitle()));
}
