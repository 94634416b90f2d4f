#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

// One question to the user: an icon (the front end's), a title, a message, an optional detail
// line and up to three buttons, each with its own callback. A new dialog is built for every
// question; the window shows it window-modal over the main window and, when a button is
// clicked, ends the sheet first and then runs that button's callback (on the main thread); the
// terminal shows its texts and its buttons' titles.
//
// Texts are passed already localized. Buttons fill in order: first, second, third; a fourth
// action is ignored. The installer's questions are made into dialogs by PIQuestionDialogs.
class PIDialogBox {
public:
    using Callback = std::function<void()>;

    struct Action {
        std::string title;         // as given, e.g. "OK"
        std::string keyEquivalent; // empty: no key
        Callback callback;         // may be empty: the click only closes the dialog
        bool cancels = false;      // Escape clicks it (when no key is given)
    };

    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& title() const { return title_; }

    void setMessage(std::string message) { message_ = std::move(message); }
    const std::string& message() const { return message_; }

    // A line under the message that says what happened in particular (why an installation
    // failed); empty when there is none.
    void setDetail(std::string detail) { detail_ = std::move(detail); }
    const std::string& detail() const { return detail_; }

    // Assigns the next free button; no effect when all three are taken.
    void addAction(std::string title, std::string keyEquivalent, Callback callback, bool cancels = false);

    // The assigned actions, first to third (zero to three of them).
    int actionCount() const { return count_; }
    const Action& action(int index) const { return actions_.at(static_cast<std::size_t>(index)); }

    // The title as a button shows it: " %@    " (one space before, four after); an empty
    // title stays empty.
    static std::string paddedTitle(const std::string& title);

    // Runs the callback of the button at index (0 to 2); nothing for a free slot.
    void click(int index) const;

private:
    std::string title_;
    std::string message_;
    std::string detail_;
    std::array<Action, 3> actions_;
    int count_ = 0;
};
