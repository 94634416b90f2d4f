/*
 * Builds the panel that shows a linked page over the main window. The constructor places the
 * caller's page and an OK button at scaled positions and gives the button the caller's closing
 * action; Escape activates that same button, so both ways out run one action.
 * makeLinkPagePlaceholder supplies a label to use as the page when there is no web view.
 */
#include "ProductInstaller/Gtk/PILinkSheet.h"

#include "ProductInstaller/Gtk/PIButtonTitle.h"
#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PITextScale.h"
#include "ProductInstaller/Localization/Localized.h"

#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutcontroller.h>

namespace {

// GTK runs this while it sets up the widget class, before an instance exists. The CSS name set
// here is the one style sheets match.
void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "pilinksheet");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_DIALOG);
}

// The geometry of the original layout, whose origin lies at the bottom left.
constexpr int pageX = 16, pageBottom = 47, pageWidth = 608, pageHeight = 132;
constexpr int okX = 540, okBottom = 16, okWidth = 80, okHeight = 24;

} // namespace

PILinkSheet::PILinkSheet(Gtk::Widget& page, const std::string& name, std::function<void(PIButton& sender)> endSheet)
    : Glib::ObjectBase("PILinkSheet"), Glib::ExtraClassInit(classInit), page_(page),
      okButton_(*Gtk::make_managed<PIButton>())
{
    add_css_class("pi-link-sheet");
    set_size_request(PITextScale::scaled(width), PITextScale::scaled(height));
    set_overflow(Gtk::Overflow::HIDDEN);

    page_.set_size_request(PITextScale::scaled(pageWidth), PITextScale::scaled(pageHeight));
    // Gtk::Fixed measures y from the top, so the bottom-based constants are turned over: before
    // scaling, 178 - 47 - 132 gives -1 for the page, whose first row the hidden overflow clips,
    // and 178 - 16 - 24 gives 138 for OK.
    put(page_, PITextScale::scaled(pageX), PITextScale::scaled(height - pageBottom - pageHeight));

    okButton_.setCornerRadius(PITextScale::scaled(3));
    okButton_.set_size_request(PITextScale::scaled(okWidth), PITextScale::scaled(okHeight));
    setButtonTitle(okButton_, localized("OK"), 14);
    okButton_.setTarget(alive_);
    okButton_.setAction(std::move(endSheet));
    put(okButton_, PITextScale::scaled(okX), PITextScale::scaled(height - okBottom - okHeight));

    // Escape is the sheet's cancel: it presses OK, wherever in the sheet the keyboard is.
    auto escape = Gtk::ShortcutController::create();
    escape->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                              Gtk::CallbackAction::create(
                                  [this](Gtk::Widget&, const Glib::VariantBase&) { return okButton_.activate(); })));
    add_controller(escape);

    PIAccessibility::setLabel(*this, name);
    PIAccessibility::setModal(*this, true);
}

Gtk::Widget* makeLinkPagePlaceholder(const URL& link)
{
    auto* label = Gtk::make_managed<Gtk::Label>(link.absoluteString());
    label->add_css_class("pi-link-page");
    label->set_wrap(true);
    // An address has few spaces to break at, so a line may break at any character; past three
    // lines it ends in an ellipsis.
    label->set_wrap_mode(Pango::WrapMode::CHAR);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_lines(3);
    return label;
}
