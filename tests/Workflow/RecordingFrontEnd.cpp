#include "tests/Workflow/RecordingFrontEnd.h"

#include "ProductInstaller/Platform/MainQueue.h"

#include <gtest/gtest.h>

void RecordingFrontEnd::answer(const std::string& dialog, std::vector<std::string> buttons)
{
    auto& queue = answers_[dialog];
    queue.insert(queue.end(), buttons.begin(), buttons.end());
}

void RecordingFrontEnd::answerFolderChooser(std::vector<std::optional<std::filesystem::path>> folders)
{
    folderAnswers_.insert(folderAnswers_.end(), folders.begin(), folders.end());
}

std::vector<std::string> RecordingFrontEnd::dialogIdentifiers() const
{
    std::vector<std::string> identifiers;
    for (const auto& dialog : dialogs) {
        identifiers.push_back(dialog.identifier);
    }
    return identifiers;
}

void RecordingFrontEnd::beginSheet(std::shared_ptr<PIDialogBox> dialog)
{
    EXPECT_TRUE(MainQueue::isMainThread()) << "dialogs are shown on the main thread";
    ShownDialog shown{dialog->identifier(), dialog->title(), dialog->message(), dialog->detail(), {}};
    for (int index = 0; index < dialog->actionCount(); ++index) {
        shown.buttons.push_back(dialog->action(index).identifier);
    }
    dialogs.push_back(shown);
    pending = dialog;
    ++generation_;
    auto& queue = answers_[dialog->identifier()];
    if (queue.empty()) {
        return;
    }
    const std::string button = queue.front();
    queue.pop_front();
    std::weak_ptr<bool> alive = alive_;
    later([this, alive, generation = generation_, button] {
        if (!alive.expired() && generation == generation_) {
            click(button);
        }
    });
}

void RecordingFrontEnd::click(const std::string& button)
{
    ASSERT_TRUE(pending) << "no dialog is up to click " << button;
    auto dialog = pending;
    const int index = dialog->indexOfAction(button);
    ASSERT_GE(index, 0) << dialog->identifier() << " has no button " << button;
    pending = nullptr; // the sheet ends before the callback runs
    dialog->click(index);
}

void RecordingFrontEnd::endAllSheets()
{
    ++sheetsEnded;
    ++generation_;
    pending = nullptr;
    folderPending_ = false;
}

void RecordingFrontEnd::chooseFolder(const std::string& message, Handler handler)
{
    EXPECT_TRUE(MainQueue::isMainThread()) << "the folder chooser is shown on the main thread";
    folderMessages.push_back(message);
    folderPending_ = true;
    if (keepsFolderChooserUp) {
        return;
    }
    std::optional<std::filesystem::path> folder;
    if (!folderAnswers_.empty()) {
        folder = folderAnswers_.front();
        folderAnswers_.pop_front();
    }
    std::weak_ptr<bool> alive = alive_;
    later([this, alive, generation = ++generation_, folder, handler] {
        if (!alive.expired() && generation == generation_) {
            folderPending_ = false;
            handler(folder);
        }
    });
}

void RecordingFrontEnd::later(std::function<void()> answer)
{
    std::weak_ptr<bool> alive = alive_;
    MainQueue::async([this, alive, answer = std::move(answer)]() mutable {
        if (alive.expired()) {
            return;
        }
        if (answersWhen && !answersWhen()) {
            MainQueue::asyncAfter(0.005, [this, alive, answer = std::move(answer)]() mutable {
                if (!alive.expired()) {
                    later(std::move(answer));
                }
            });
            return;
        }
        answer();
    });
}
