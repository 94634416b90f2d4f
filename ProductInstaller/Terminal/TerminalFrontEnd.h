#pragma once

#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/FrontEnd/PIFrontEnd.h"
#include "ProductInstaller/Terminal/TerminalConsole.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The terminal front end: the window's faces as progress output (a bar with percentage,
// speed and time left drawn in place on a terminal, plain lines otherwise), questions
// answered from the command line's answers or, on a terminal without them, by asking (their
// texts and choices are the window's dialogs', PIQuestionDialogs), and a folder chooser
// likewise. The clipboard is empty; the application shell ends the main loop.
class TerminalFrontEnd : public PIWindowFaces,
                         public PIQuestionPresenter,
                         public PIFolderChooser,
                         public PIClipboard,
                         public PIApplicationShell {
public:
    struct Answers {
        std::optional<InstalledCopyAnswer> installedCopy;   // Reinstall or Launch
        std::optional<FailureAnswer> installError;          // for the installation-error question
        std::optional<std::filesystem::path> installFolder; // for the folder chooser
    };

    // How often an answer is given again to a question that keeps coming back: Try Again,
    // and Reinstall while the product still runs (asked again after a pause each time).
    static constexpr int tryAgainLimit = 3;
    static constexpr int reinstallLimit = 60;
    static constexpr std::chrono::milliseconds reinstallPause{1000};

    TerminalFrontEnd(Answers answers, TerminalConsole& console, std::function<void()> stopLoop);
    ~TerminalFrontEnd() override;

    PIFrontEnd frontEnd();

    // PIWindowFaces
    void showProgressPanel() override;
    void showProgressBox() override;
    void showTryButton() override;
    void setProgressBoxHidden(bool hidden) override;
    void setInstallButtonHidden(bool hidden) override;
    void setTryButtonTitle(const std::string& title) override;
    void setStageText(const std::string& text) override;
    void setProgressValue(double value) override;
    void setProgressText(const std::string& text) override;
    void setTransferredBytes(std::int64_t received, std::int64_t expected) override;
    void startSpotAnimation() override;
    void stopSpotAnimation() override;
    void miniaturize() override;

    // PIQuestionPresenter
    void ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply) override;
    void ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply) override;
    void ask(const QuitQuestion& question, PIReply<QuitAnswer> reply) override;
    void ask(const RunningInstallerQuestion& question, PIReply<RunningInstallerAnswer> reply) override;
    bool hasAttachedSheets() const override;
    void endAllSheets() override;

    // PIFolderChooser
    void chooseFolder(const std::string& message, Handler handler) override;

    // PIClipboard
    std::string text() override;

    // PIApplicationShell
    void activate() override;
    void stop() override;
    void showAboutPanel(const std::string& versionText) override;

    // Writes one line of the run's course (the end, say).
    void say(const std::string& line);

private:
    struct Sample {
        std::chrono::steady_clock::time_point time;
        std::int64_t bytes;
    };

    // The button a question gets without a person (-1: ask), with how long to wait first;
    // asked again when the input ends while the question waits.
    using AutomaticAnswer = std::function<int(std::chrono::milliseconds& delay)>;
    // Answers the question's dialog at once, or asks it.
    void present(std::shared_ptr<PIDialogBox> dialog, AutomaticAnswer automatic);
    // The dialog's title, message and detail line, each on a line of its own.
    void writeTexts(const PIDialogBox& dialog);
    // Whether a person can be asked now.
    bool canAsk() const;
    // Questions on the terminal are asked one at a time; later ones wait their turn.
    void enqueueQuestion(std::function<void()> ask);
    void questionAnswered();
    void prompt(std::shared_ptr<PIDialogBox> dialog, AutomaticAnswer automatic, unsigned generation);
    void answer(const std::shared_ptr<PIDialogBox>& dialog, int index, unsigned generation,
                std::chrono::milliseconds delay);
    void askForFolder(Handler handler, unsigned generation);
    void finishFolder(const std::optional<std::filesystem::path>& folder, const Handler& handler, unsigned generation);
    void drawProgress();
    std::string speedAndTimeLeft() const;

    Answers answers_;
    TerminalConsole& console_;
    std::function<void()> stopLoop_;

    // How many sheets are up; ending them all starts a new generation, which voids what they
    // left queued.
    unsigned generation_ = 0;
    int sheetsAttached_ = 0;
    bool asking_ = false;
    std::deque<std::function<void()>> waitingQuestions_;
    int tryAgainCount_ = 0;
    int reinstallCount_ = 0;
    bool folderAnswered_ = false;
    bool inputEnded_ = false;

    bool progressShown_ = false;
    std::string stage_;
    double value_ = 0;
    std::string percentText_;
    int plainStep_ = -1;
    std::int64_t received_ = 0;
    std::int64_t expected_ = 0;
    std::deque<Sample> samples_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
