/*
 * Keeps a dialog's actions in a fixed number of slots, filled in the order they are added, and
 * runs the callback of the one clicked. Once the slots are full, a further action is dropped
 * silently.
 */
#include "ProductInstaller/FrontEnd/PIDialogBox.h"

void PIDialogBox::addAction(std::string title, std::string keyEquivalent, Callback callback, bool cancels)
{
    if (count_ >= static_cast<int>(actions_.size()))
        return;
    actions_[static_cast<std::size_t>(count_)] =
        Action{std::move(title), std::move(keyEquivalent), std::move(callback), cancels};
    ++count_;
}

std::string PIDialogBox::paddedTitle(const std::string& title)
{
    if (title.empty())
        return title;
    return " " + title + "    ";
}

void PIDialogBox::click(int index) const
{
    if (index < 0 || index >= count_)
        return;
    const Callback& callback = actions_[static_cast<std::size_t>(index)].callback;
    if (callback)
        callback();
}
