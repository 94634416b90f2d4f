#pragma once

#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/FrontEnd/PIFrontEnd.h"
#include "ProductInstaller/Gtk/PISheetHost.h"
#include "ProductInstaller/Gtk/Widgets/PIDialogBoxView.h"

#include <list>
#include <memory>

// Shows the installer's questions as their dialogs (PIQuestionDialogs), each as a dimmed
// sheet of the main window: a panel per dialog, which keeps itself (and the dialog) alive
// from the moment it is shown until one of its buttons is clicked or the sheet is ended.
class PIGtkDialogPresenter : public PIQuestionPresenter {
public:
    explicit PIGtkDialogPresenter(PISheetHost& sheets);
    ~PIGtkDialogPresenter() override;

    void ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply) override;
    void ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply) override;
    void ask(const QuitQuestion& question, PIReply<QuitAnswer> reply) override;
    void ask(const RunningInstallerQuestion& question, PIReply<RunningInstallerAnswer> reply) override;
    bool hasAttachedSheets() const override;
    void endAllSheets() override;

    // Shows a dialog as a sheet (what every question comes to).
    void beginSheet(std::shared_ptr<PIDialogBox> dialog);

    // The dialogs attached now, the shown one first.
    std::vector<PIDialogBoxView*> dialogs() const;

private:
    struct Shown {
        std::shared_ptr<PIDialogBox> dialog;
        PIDialogBoxView* view = nullptr; // referenced until released
    };
    void release(PIDialogBoxView* view);

    PISheetHost& sheets_;
    std::list<Shown> shown_; // the dialogs' hold on themselves
};
