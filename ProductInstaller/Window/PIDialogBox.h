#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

// One question to the user: an icon (the front end's), a title, a message, an optional detail
// line and up to three buttons, each with its own callback. The workflow builds a new dialog for every question
// and hands it to the window's dialog presenter; the presenter shows it window-modal over the
// main window and, when a button is clicked, ends the sheet first and then runs that button's
// callback (on the main thread).
//
// Texts are passed already localized. Buttons fill in order: first, second, third; a fourth
// action is ignored.
//
// Besides its texts, a dialog and each of its buttons carry a fixed identifier (the question:
// "installed_copy", "install_error", "quit_prompt", "installer_running"; the buttons:
// "reinstall", "launch", "close", "try_again", "direct_download", "continue", "quit", "ok"),
// so that a front end that answers without a person (the terminal one, tests) finds the
// right button whatever the language.
class PIDialogBox {
public:
    using Callback = std::function<void()>;

    struct Action {
        std::string title;         // as given, e.g. "OK"
        std::string keyEquivalent; // empty: no key
        Callback callback;         // may be empty: the click only closes the dialog
        std::string identifier;    // the button's fixed name, e.g. "reinstall"
    };

    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::string& identifier() const { return identifier_; }

    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& title() const { return title_; }

    void setMessage(std::string message) { message_ = std::move(message); }
    const std::string& message() const { return message_; }

    // A line under the message that says what happened in particular (why an installation
    // failed); empty when there is none.
    void setDetail(std::string detail) { detail_ = std::move(detail); }
    const std::string& detail() const { return detail_; }

    // Assigns the next free button; no effect when all three are taken.
    void addAction(std::string title, std::string keyEquivalent, Callback callback, std::string identifier = {});

    // The assigned actions, first to third (zero to three of them).
    int actionCount() const { return count_; }
    const Action& action(int index) const { return actions_.at(static_cast<std::size_t>(index)); }

    // The title as a button shows it: " %@    " (one space before, four after); an empty
    // title stays empty.
    static std::string paddedTitle(const std::string& title);

    // Runs the callback of the button at index (0 to 2); nothing for a free slot.
    void click(int index) const;

    // The index of the button with that identifier; -1 when there is none.
    int indexOfAction(const std::string& identifier) const;

private:
    std::string identifier_;
    std::string title_;
    std::string message_;
    std::string detail_;
    std::array<Action, 3> actions_;
    int count_ = 0;
};
