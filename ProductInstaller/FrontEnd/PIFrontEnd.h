#pragma once

#include "ProductInstaller/FrontEnd/PIQuestions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the install workflow needs of the window it drives. The GTK window and the terminal
// front end each implement these small interfaces; the workflow knows nothing else of them.
// Every call is made on the main thread (the GLib main context), and every handler given to
// them is called there.

// The window's two faces and the controls of the progress face.
class PIWindowFaces {
public:
    virtual ~PIWindowFaces() = default;

    // Welcome face → progress face (the promotional area above the progress strip starts
    // playing). The welcome face is never shown again.
    virtual void showProgressPanel() = 0;
    // The strip shows the progress box; the try button is hidden.
    virtual void showProgressBox() = 0;
    // The strip shows the try button; the progress box is hidden.
    virtual void showTryButton() = 0;

    virtual void setProgressBoxHidden(bool hidden) = 0;
    virtual void setInstallButtonHidden(bool hidden) = 0;
    // The try button's title, already localized ("Launch", "Install").
    virtual void setTryButtonTitle(const std::string& title) = 0;
    // The stage label ("Downloading", "Installing"), already localized.
    virtual void setStageText(const std::string& text) = 0;
    // The progress bar, 0 to 100, and the percentage label beside it ("12.5%").
    virtual void setProgressValue(double value) = 0;
    virtual void setProgressText(const std::string& text) = 0;
    virtual void startSpotAnimation() = 0;
    virtual void stopSpotAnimation() = 0;
    // The download's byte counts at each shown progress value (expected 0 when unknown), for
    // a front end that shows speed and time left; the window need not.
    virtual void setTransferredBytes(std::int64_t received, std::int64_t expected)
    {
        (void)received;
        (void)expected;
    }

    // Shrinks the window out of the way (the close button while nothing is installed).
    virtual void miniaturize() = 0;
};

// Puts the installer's questions to the user (PIQuestions.h), one at a time: the window as
// dialogs window-modal over the main window (PIQuestionDialogs), the terminal as its options
// or a prompt. A question asked while another is up waits for its turn. The reply is called
// once, when the question is answered (a sheet ended without an answer calls none).
class PIQuestionPresenter {
public:
    virtual ~PIQuestionPresenter() = default;

    virtual void ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply) = 0;
    virtual void ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply) = 0;
    virtual void ask(const QuitQuestion& question, PIReply<QuitAnswer> reply) = 0;
    virtual void ask(const RunningInstallerQuestion& question, PIReply<RunningInstallerAnswer> reply) = 0;
    // Whether any sheet is attached to the main window (a question, the link sheet, the
    // folder chooser).
    virtual bool hasAttachedSheets() const = 0;
    // Ends every attached sheet without an answer.
    virtual void endAllSheets() = 0;
};

// Asks the user for a folder (window-modal, creating folders allowed, one folder).
class PIFolderChooser {
public:
    virtual ~PIFolderChooser() = default;

    using Handler = std::function<void(std::optional<std::filesystem::path>)>;
    // The handler receives the chosen folder, or none when the user cancelled.
    virtual void chooseFolder(const std::string& message, Handler handler) = 0;
};

// The text of the general clipboard (empty when there is none, or no display).
class PIClipboard {
public:
    virtual ~PIClipboard() = default;

    virtual std::string text() = 0;
};

// The application around the window: what the application delegate asks of its front end.
class PIApplicationShell {
public:
    virtual ~PIApplicationShell() = default;

    // Brings the installer to the front.
    virtual void activate() = 0;
    // Ends the event loop; the process then leaves its main routine.
    virtual void stop() = 0;
    // The standard About panel with its "Version" text.
    virtual void showAboutPanel(const std::string& versionText) = 0;
    // The titles of the About, Hide and Quit menu items, localized and filled with the
    // installer's name; a front end without a menu need not show them.
    virtual void setMenuItemTitles(const std::string& about, const std::string& hide, const std::string& quit)
    {
        (void)about;
        (void)hide;
        (void)quit;
    }
};

// Everything a front end hands the workflow, in one place. The pointers are not owned and
// outlive the workflow.
struct PIFrontEnd {
    PIWindowFaces* faces = nullptr;
    PIQuestionPresenter* questions = nullptr;
    PIFolderChooser* folderChooser = nullptr;
    PIClipboard* clipboard = nullptr;
    PIApplicationShell* shell = nullptr;
};
