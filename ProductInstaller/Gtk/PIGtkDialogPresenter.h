#pragma once

#include "ProductInstaller/Controls/PIDialogBoxView.h"
#include "ProductInstaller/Gtk/PISheetHost.h"
#include "ProductInstaller/Window/PIWindowInterfaces.h"

#include <list>
#include <memory>

// Shows the workflow's dialogs as dimmed sheets of the main window: a panel per dialog,
// which keeps itself (and the dialog) alive from the moment it is shown until one of its
// buttons is clicked or the sheet is ended.
class PIGtkDialogPresenter : public PIDialogPresenter {
public:
    explicit PIGtkDialogPresenter(PISheetHost& sheets);
    ~PIGtkDialogPresenter() override;

    void beginSheet(std::shared_ptr<PIDialogBox> dialog) override;
    bool hasAttachedSheets() const override;
    void endAllSheets() override;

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
