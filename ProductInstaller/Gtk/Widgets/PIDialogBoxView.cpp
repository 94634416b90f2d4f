/*
 * Builds a question panel of an icon, texts and a row of buttons, and passes on the answer. The
 * texts and actions are filled in first, then present hands over the two functions that end the
 * sheet and release the panel. Button presses, their shortcut keys and Escape all meet in
 * clickButton, which ends the sheet, runs the chosen action's callback and releases the panel, in
 * that order. A click before present does nothing, as both functions are still empty.
 */
#include "ProductInstaller/Gtk/Widgets/PIDialogBoxView.h"

#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PIResources.h"
#include "ProductInstaller/Gtk/Widgets/PITextScale.h"
#include "ProductInstaller/Localization/GtkLocalization.h"
#include "ProductInstaller/Localization/Localized.h"

#include <gtk/gtk.h>
#include <gtkmm/shortcutcontroller.h>

namespace {

void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "pidialogbox");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_ALERT_DIALOG);
}

constexpr double buttonFontSize = 14;
constexpr int iconSize = 48;
constexpr int textWidth = 330;

// The title colours of the three buttons: normal, and while pressed.
PIAttributedString buttonTitle(int index, const std::string& text, bool pressed)
{
    PITextAttributes attributes;
    attributes.fontSize = buttonFontSize;
    // Only the first button has the blue fill, so only its title is white; the others sit on white
    // and need a dark grey.
    if (index == 0)
        attributes.color = pressed ? Gdk::RGBA(0.667, 0.667, 0.667, 1.0) : Gdk::RGBA(1.0, 1.0, 1.0, 1.0);
    else
        attributes.color = pressed ? Gdk::RGBA(0.5, 0.5, 0.5, 1.0) : colorWithRGB(0x4B4B4B, 1.0);
    return {text, attributes};
}

// Returns 0 when the text gives no key, which addAction takes as no shortcut.
guint keyOfEquivalent(const std::string& keyEquivalent)
{
    if (keyEquivalent == "\r" || keyEquivalent == "\n")
        return GDK_KEY_Return;
    if (keyEquivalent == "\x1b")
        return GDK_KEY_Escape;
    // Only the first character counts, so "ok" gives the key of "o". The two values tested next
    // are GLib's marks for invalid and for incomplete UTF-8.
    gunichar character = g_utf8_get_char_validated(keyEquivalent.c_str(), static_cast<gssize>(keyEquivalent.size()));
    if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2))
        return 0;
    return gdk_unicode_to_keyval(character);
}

// Takes off the spaces around a title so that it can be compared: "  OK " gives "OK", and spaces
// alone give an empty string.
std::string unpadded(const std::string& title)
{
    auto first = title.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return title.substr(first, title.find_last_not_of(' ') - first + 1);
}

} // namespace

PIDialogBoxView::PIDialogBoxView()
    : Glib::ObjectBase("PIDialogBoxView"), Glib::ExtraClassInit(classInit), Gtk::Box(Gtk::Orientation::VERTICAL),
      body_(Gtk::Orientation::HORIZONTAL), texts_(Gtk::Orientation::VERTICAL), buttonRow_(Gtk::Orientation::HORIZONTAL)
{
    add_css_class("pi-dialog");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_overflow(Gtk::Overflow::HIDDEN); // the rounded corners cut what lies in them

    iconImageView_.set(PIResources::texture("AppIcon.png"));
    iconImageView_.set_pixel_size(PITextScale::scaled(iconSize));
    iconImageView_.set_valign(Gtk::Align::START);
    PIAccessibility::setHidden(iconImageView_, true); // the installer's icon says nothing of the question
    body_.append(iconImageView_);

    titleLabel_.add_css_class("pi-dialog-title");
    messageLabel_.add_css_class("pi-dialog-message");
    detailLabel_.add_css_class("pi-dialog-detail");
    detailLabel_.set_visible(false);
    for (Gtk::Label* label : {&titleLabel_, &messageLabel_, &detailLabel_}) {
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_xalign(0);
        label->set_max_width_chars(56); // long texts wrap
        texts_.append(*label);
    }
    texts_.add_css_class("pi-dialog-texts");
    texts_.set_size_request(PITextScale::scaled(textWidth), -1);
    body_.append(texts_);
    body_.add_css_class("pi-dialog-body");
    append(body_);

    buttonRow_.add_css_class("pi-dialog-buttons");
    buttonRow_.set_halign(Gtk::Align::END);
    // The buttons are all made up front and hidden; addAction later fills and shows them in order.
    // The first gets the primary style 0, the others the secondary 1.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* button = Gtk::make_managed<PIButton>(i == 0 ? 0 : 1);
        button->setCornerRadius(buttonCornerRadius);
        button->set_size_request(PITextScale::scaled(88), PITextScale::scaled(28));
        button->set_visible(false);
        // Without a living target PIButton would send no action at all.
        button->setTarget(alive_);
        buttons_[i] = button;
    }
    buttons_[0]->setAction([this](PIButton& sender) { clickFirstButton(sender); });
    buttons_[1]->setAction([this](PIButton& sender) { clickSecondButton(sender); });
    buttons_[2]->setAction([this](PIButton& sender) { clickThirdButton(sender); });
    // Reading order left to right: third, second, first (the default, at the right).
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it)
        buttonRow_.append(**it);
    append(buttonRow_);

    for (PIButton* button : buttons_)
        localizeStrings(*button);
    localizeStrings(titleLabel_);
    localizeStrings(messageLabel_);

    // Hears Escape while the focus is anywhere inside the panel. When no button answers to it,
    // answerEscape returns false and the key travels on.
    auto escape = Gtk::ShortcutController::create();
    escape->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                              Gtk::CallbackAction::create(
                                  [this](Gtk::Widget&, const Glib::VariantBase&) { return answerEscape(); })));
    add_controller(escape);
    PIAccessibility::setModal(*this, true);
}

void PIDialogBoxView::setTitle(const std::string& title)
{
    titleLabel_.set_text(title);
    titleLabel_.set_visible(!title.empty());
    PIAccessibility::setLabel(*this, title);
}

void PIDialogBoxView::setMessage(const std::string& message)
{
    message_ = message;
    messageLabel_.set_text(message);
    describe();
}

void PIDialogBoxView::setDetail(const std::string& detail)
{
    detailLabel_.set_text(detail);
    detailLabel_.set_visible(!detail.empty());
    describe();
}

// Both setters call this, so their order doesn't matter. "Quit?" with the detail "Files stay."
// gives two lines; an empty detail adds no line break.
void PIDialogBoxView::describe()
{
    const std::string detail = detailLabel_.get_text();
    PIAccessibility::setDescription(*this, detail.empty() ? message_ : message_ + "\n" + detail);
}

void PIDialogBoxView::addAction(const std::string& title, const std::string& keyEquivalent, Callback callback)
{
    // An action beyond the number of buttons is dropped silently, along with its callback.
    if (actionCount_ >= static_cast<int>(buttons_.size()))
        return;
    // The order of the calls decides the slot: the first action becomes the primary button at the
    // right.
    const int index = actionCount_++;
    const std::string padded = PIDialogBox::paddedTitle(title);
    handles_[static_cast<std::size_t>(index)] = std::move(callback);
    PIButton& slot = button(index);
    slot.setAttributedTitle(buttonTitle(index, padded, false));
    slot.setAttributedAlternateTitle(buttonTitle(index, padded, true));
    slot.set_visible(true);

    keyEquivalents_[static_cast<std::size_t>(index)] = keyEquivalent;
    if (guint key = keyEquivalent.empty() ? 0 : keyOfEquivalent(keyEquivalent)) {
        auto shortcut = Gtk::ShortcutController::create();
        // With managed scope the key is handled by the enclosing shortcut manager, such as the
        // window, so it works while the focus is on another widget.
        shortcut->set_scope(Gtk::ShortcutScope::MANAGED);
        shortcut->add_shortcut(
            Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(key),
                                  Gtk::CallbackAction::create([this, index](Gtk::Widget&, const Glib::VariantBase&) {
                                      clickButton(index);
                                      return true;
                                  })));
        slot.add_controller(shortcut);
    }
}

// The panel can be answered only from here on, since clickButton ignores clicks while both
// functions are empty. Presenting again replaces both.
void PIDialogBoxView::present(std::function<void(int returnCode)> endSheet, std::function<void()> release)
{
    endSheet_ = std::move(endSheet);
    release_ = std::move(release);
}

// An action whose key is the escape character wins. Failing that, only the last action is
// considered, and only if its title is the localized Close or OK: with no keys given, "Cancel"
// then "OK" yields 1, while "OK" then "Cancel" yields -1.
int PIDialogBoxView::escapeButtonIndex() const
{
    for (int i = 0; i < actionCount_; ++i)
        if (keyEquivalents_[static_cast<std::size_t>(i)] == "\x1b")
            return i;
    if (actionCount_ == 0)
        return -1;
    const int last = actionCount_ - 1;
    const std::string title = unpadded(buttons_[static_cast<std::size_t>(last)]->title());
    if (title == localized("Close") || title == localized("OK"))
        return last;
    return -1;
}

bool PIDialogBoxView::answerEscape()
{
    int index = escapeButtonIndex();
    if (index < 0)
        return false;
    clickButton(index);
    return true;
}

void PIDialogBoxView::clickFirstButton(PIButton&)
{
    clickButton(0);
}

void PIDialogBoxView::clickSecondButton(PIButton&)
{
    clickButton(1);
}

void PIDialogBoxView::clickThirdButton(PIButton&)
{
    clickButton(2);
}

void PIDialogBoxView::clickButton(int index)
{
    // Taken out first: ending the sheet and the callback may show new dialogs, and the
    // release may let this panel go.
    auto endSheet = std::move(endSheet_);
    auto release = std::move(release_);
    if (!endSheet && !release)
        return; // not shown, or already answered
    // The code is 1 whichever button was pressed; only the callback below tells the answers apart.
    if (endSheet)
        endSheet(1);
    // The callback is used in place inside handles_, so it has to run before the release, which
    // may end the panel.
    if (const Callback& callback = handles_[static_cast<std::size_t>(index)])
        callback();
    if (release)
        release();
}
