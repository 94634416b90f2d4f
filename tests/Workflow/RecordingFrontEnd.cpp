/*
 * Records the questions and folder requests it is given and answers them from scripts through the
 * main queue. The ask overloads build a dialog and hand it to show, which makes it the pending one
 * and schedules a click if the script has an answer; chooseFolder schedules its handler the same
 * way. Both paths share generation_: a new question, a scheduled folder answer and endAllSheets
 * each raise it, so an answer queued before finds another number and does nothing.
 */
#include "tests/Workflow/RecordingFrontEnd.h"

#include "ProductInstaller/FrontEnd/PIQuestionDialogs.h"
#include "ProductInstaller/Platform/MainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>

void RecordingFrontEnd::answerFolderChooser(std::vector<std::optional<std::filesystem::path>> folders)
{
    folderAnswers_.insert(folderAnswers_.end(), folders.begin(), folders.end());
}

std::vector<RecordingFrontEnd::Question> RecordingFrontEnd::questions() const
{
    std::vector<Question> shown;
    for (const auto& dialog : dialogs) {
        shown.push_back(dialog.question);
    }
    return shown;
}

namespace {

// Keeps the order of the question's answers, because click uses an answer's position in this list
// as the index of the button.
template <typename Answer> std::vector<int> answerValues(const PIQuestionDialog<Answer>& question)
{
    std::vector<int> values;
    for (Answer answer : question.answers) {
        values.push_back(static_cast<int>(answer));
    }
    return values;
}

} // namespace

void RecordingFrontEnd::ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    show(Question::InstalledCopy, shown.dialog, answerValues(shown));
}

void RecordingFrontEnd::ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    show(Question::InstallationFailed, shown.dialog, answerValues(shown));
}

void RecordingFrontEnd::ask(const QuitQuestion& question, PIReply<QuitAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    show(Question::Quit, shown.dialog, answerValues(shown));
}

void RecordingFrontEnd::ask(const RunningInstallerQuestion& question, PIReply<RunningInstallerAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    show(Question::RunningInstaller, shown.dialog, answerValues(shown));
}

void RecordingFrontEnd::show(Question question, std::shared_ptr<PIDialogBox> dialog, std::vector<int> answers)
{
    EXPECT_TRUE(MainQueue::isMainThread()) << "questions are asked on the main thread";
    ShownDialog shown{question, dialog->title(), dialog->message(), dialog->detail(), {}};
    for (int index = 0; index < dialog->actionCount(); ++index) {
        shown.buttons.push_back(dialog->action(index).title);
    }
    dialogs.push_back(shown);
    pending = dialog;
    pendingQuestion_ = question;
    pendingAnswers_ = std::move(answers);
    // Raised before the answer is scheduled below, so that the closure captures this question's
    // own number.
    ++generation_;
    auto& queue = answers_[question];
    if (queue.empty()) {
        return;
    }
    // The answer leaves the script here, even if endAllSheets drops the click later.
    const int answer = queue.front();
    queue.pop_front();
    std::weak_ptr<bool> alive = alive_;
    later([this, alive, generation = generation_, question, answer] {
        if (!alive.expired() && generation == generation_) {
            click(question, answer);
        }
    });
}

void RecordingFrontEnd::click(Question question, int answer)
{
    // A failed ASSERT returns from the method, so the lines below can rely on a pending dialog and
    // a found answer.
    ASSERT_TRUE(pending) << "no question is up to answer";
    ASSERT_EQ(pendingQuestion_, question) << "another question is up";
    // This copy keeps the dialog alive for the click after pending is cleared.
    auto dialog = pending;
    auto found = std::find(pendingAnswers_.begin(), pendingAnswers_.end(), answer);
    ASSERT_NE(found, pendingAnswers_.end()) << "the question up offers no such answer";
    pending = nullptr; // the sheet ends before the callback runs
    dialog->click(static_cast<int>(found - pendingAnswers_.begin()));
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
    // The handler is not kept, so it is never called; folderPending_ stays true until
    // endAllSheets.
    if (keepsFolderChooserUp) {
        return;
    }
    std::optional<std::filesystem::path> folder;
    // With an empty script the chooser is still answered, as cancelled, whereas a question without
    // an answer stays up.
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
        // Comes before answersWhen is read, since that is a member of an object that may be gone
        // by now.
        if (alive.expired()) {
            return;
        }
        if (answersWhen && !answersWhen()) {
            // Tries again every 5 ms through the queue instead of blocking, so the main loop can
            // run the work the condition waits for.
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
