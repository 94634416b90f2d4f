#pragma once

#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/FrontEnd/PIFrontEnd.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A front end for the workflow's tests: it records what the workflow shows and answers its
// questions and folder chooser from scripts, a turn of the main loop later (as a person
// would). A question without a scripted answer stays up until the test clicks it.
class RecordingFrontEnd : public PIWindowFaces,
                          public PIQuestionPresenter,
                          public PIFolderChooser,
                          public PIClipboard,
                          public PIApplicationShell {
public:
    enum class Question { InstalledCopy, InstallationFailed, Quit, RunningInstaller };

    struct ShownDialog {
        Question question;
        std::string title;
        std::string message;
        std::string detail;
        std::vector<std::string> buttons; // the buttons' titles, in order
    };

    PIFrontEnd frontEnd() { return PIFrontEnd{this, this, this, this, this}; }

    // The next answers to the question they answer.
    template <typename Answer> void answer(const std::vector<Answer>& answers)
    {
        auto& queue = answers_[questionOf(Answer{})];
        for (Answer answer : answers) {
            queue.push_back(static_cast<int>(answer));
        }
    }
    // The next answers of the folder chooser (none: cancelled).
    void answerFolderChooser(std::vector<std::optional<std::filesystem::path>> folders);
    // Leaves the folder chooser up, unanswered, until its sheet is ended.
    bool keepsFolderChooserUp = false;
    // When set, a scripted answer waits until this holds (say, until no stage works any
    // more), so that what the answer does comes after what the stages still do.
    std::function<bool()> answersWhen;
    // Answers the question that is up (now, on the calling main thread).
    template <typename Answer> void click(Answer answer) { click(questionOf(answer), static_cast<int>(answer)); }

    // What was shown, in order.
    std::vector<ShownDialog> dialogs;
    std::vector<Question> questions() const;
    std::shared_ptr<PIDialogBox> pending; // the question that is up, if any
    std::vector<std::string> folderMessages;
    std::vector<double> progressValues;
    std::vector<std::string> progressTexts;
    std::vector<std::string> stageTexts;
    std::string tryButtonTitle;
    int tryButtonShown = 0;
    int progressPanelShown = 0;
    int miniaturized = 0;
    int stopped = 0;
    int sheetsEnded = 0;
    bool animating = false;
    std::string clipboardText;
    std::vector<std::string> aboutPanels;

    // PIWindowFaces
    void showProgressPanel() override { ++progressPanelShown; }
    void showProgressBox() override {}
    void showTryButton() override { ++tryButtonShown; }
    void setProgressBoxHidden(bool) override {}
    void setInstallButtonHidden(bool) override {}
    void setTryButtonTitle(const std::string& title) override { tryButtonTitle = title; }
    void setStageText(const std::string& text) override { stageTexts.push_back(text); }
    void setProgressValue(double value) override { progressValues.push_back(value); }
    void setProgressText(const std::string& text) override { progressTexts.push_back(text); }
    void startSpotAnimation() override { animating = true; }
    void stopSpotAnimation() override { animating = false; }
    void miniaturize() override { ++miniaturized; }

    // PIQuestionPresenter
    void ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply) override;
    void ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply) override;
    void ask(const QuitQuestion& question, PIReply<QuitAnswer> reply) override;
    void ask(const RunningInstallerQuestion& question, PIReply<RunningInstallerAnswer> reply) override;
    bool hasAttachedSheets() const override { return pending != nullptr || folderPending_; }
    void endAllSheets() override;

    // PIFolderChooser
    void chooseFolder(const std::string& message, Handler handler) override;

    // PIClipboard
    std::string text() override { return clipboardText; }

    // PIApplicationShell
    void activate() override {}
    void stop() override { ++stopped; }
    void showAboutPanel(const std::string& versionText) override { aboutPanels.push_back(versionText); }

private:
    static Question questionOf(InstalledCopyAnswer) { return Question::InstalledCopy; }
    static Question questionOf(FailureAnswer) { return Question::InstallationFailed; }
    static Question questionOf(QuitAnswer) { return Question::Quit; }
    static Question questionOf(RunningInstallerAnswer) { return Question::RunningInstaller; }

    // Shows the question's dialog and answers it from the script, if there is an answer.
    void show(Question question, std::shared_ptr<PIDialogBox> dialog, std::vector<int> answers);
    void click(Question question, int answer);
    // Runs the answer on the main queue, once `answersWhen` holds.
    void later(std::function<void()> answer);

    std::map<Question, std::deque<int>> answers_;
    Question pendingQuestion_ = Question::InstalledCopy;
    std::vector<int> pendingAnswers_; // the answer of each button of the question that is up
    std::deque<std::optional<std::filesystem::path>> folderAnswers_;
    bool folderPending_ = false;
    unsigned generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
