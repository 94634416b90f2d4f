#pragma once

#include "ProductInstaller/Gtk/Widgets/PIButton.h"

#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

// The panel of a dialog: icon, title, message, a detail line (shown when there is one) and up
// to three buttons, filled in order (the
// first, blue, at the right; the second and third to its left). A button shows when an
// action is assigned to it; a fourth action is ignored.
//
// A click ends the sheet the panel is shown in, then runs the button's callback, then lets
// the panel go: what ends and lets go is the presenter's, given with `present`.
class PIDialogBoxView : public Glib::ExtraClassInit, public Gtk::Box {
public:
    using Callback = std::function<void()>;

    PIDialogBoxView();

    void setTitle(const std::string& title);
    std::string title() const { return titleLabel_.get_text(); }
    void setMessage(const std::string& message);
    const std::string& message() const { return message_; }
    void setDetail(const std::string& detail);
    std::string detail() const { return detailLabel_.get_text(); }

    // Pads a non-empty title to " %@    " and gives it to the next free button, which
    // shows; an empty key equivalent means no key.
    void addAction(const std::string& title, const std::string& keyEquivalent, Callback callback);

    // What a click does besides running the callback: ends the sheet (with return code 1)
    // before it, lets the dialog go after it.
    void present(std::function<void(int returnCode)> endSheet, std::function<void()> release);

    // Which button answers the Escape key: the one whose key equivalent is Escape, else the
    // last one when it only closes or acknowledges ("Close", "OK"); -1 when none may.
    int escapeButtonIndex() const;

    void clickFirstButton(PIButton& sender);
    void clickSecondButton(PIButton& sender);
    void clickThirdButton(PIButton& sender);

    PIButton& button(int index) { return *buttons_.at(static_cast<std::size_t>(index)); }
    // The button the keyboard starts on, which Return then presses: the first; none without
    // actions.
    PIButton* defaultButton() { return actionCount_ > 0 ? buttons_[0] : nullptr; }
    Gtk::Label& titleLabel() { return titleLabel_; }
    Gtk::Label& messageLabel() { return messageLabel_; }
    Gtk::Label& detailLabel() { return detailLabel_; }
    Gtk::Image& iconImageView() { return iconImageView_; }
    int actionCount() const { return actionCount_; }

    static constexpr double buttonCornerRadius = 3.0;
    static constexpr double cornerRadius = 6.0;

private:
    void clickButton(int index);
    void describe();
    bool answerEscape();

    Gtk::Box body_;
    Gtk::Image iconImageView_;
    Gtk::Box texts_;
    Gtk::Label titleLabel_;
    Gtk::Label messageLabel_;
    Gtk::Label detailLabel_;
    Gtk::Box buttonRow_;
    std::array<PIButton*, 3> buttons_{};
    std::array<Callback, 3> handles_;
    std::array<std::string, 3> keyEquivalents_;
    int actionCount_ = 0;
    std::string message_;
    std::function<void(int)> endSheet_;
    std::function<void()> release_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0); // the buttons' target
};
