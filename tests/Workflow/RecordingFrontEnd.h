#pragma once

#include "ProductInstaller/Window/PIWindowInterfaces.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A front end for the workflow's tests: it records what the workflow shows and answers its
// dialogs and folder chooser from scripts, a turn of the main loop later (as a person would).
// A dialog without a scripted answer stays up until the test clicks it.
class RecordingFrontEnd : public PIWindowFaces,
                          public PIDialogPresenter,
                          public PIFolderChooser,
                          public PIClipboard,
                          public PIApplicationShell {
public:
    struct ShownDialog {
        std::string identifier;
        std::string title;
        std::string message;
        std::string detail;
        std::vector<std::string> buttons; // the buttons' identifiers, in order
    };

    PIFrontEnd frontEnd() { return PIFrontEnd{this, this, this, this, this}; }

    // The next answers to the dialog with that identifier, one button identifier each.
    void answer(const std::string& dialog, std::vector<std::string> buttons);
    // The next answers of the folder chooser (none: cancelled).
    void answerFolderChooser(std::vector<std::optional<std::filesystem::path>> folders);
    // Leaves the folder chooser up, unanswered, until its sheet is ended.
    bool keepsFolderChooserUp = false;
    // When set, a scripted answer waits until this holds (say, until no stage works any
    // more), so that what the answer does comes after what the stages still do.
    std::function<bool()> answersWhen;
    // Clicks a button of the dialog that is up (now, on the calling main thread).
    void click(const std::string& button);

    // What was shown, in order.
    std::vector<ShownDialog> dialogs;
    std::vector<std::string> dialogIdentifiers() const;
    std::shared_ptr<PIDialogBox> pending; // the dialog that is up, if any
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

    // PIDialogPresenter
    void beginSheet(std::shared_ptr<PIDialogBox> dialog) override;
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
    // Runs the answer on the main queue, once `answersWhen` holds.
    void later(std::function<void()> answer);

    std::map<std::string, std::deque<std::string>> answers_;
    std::deque<std::optional<std::filesystem::path>> folderAnswers_;
    bool folderPending_ = false;
    unsigned generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
