#include "ProductInstaller/Gtk/PIGtkDialogPresenter.h"

#include "ProductInstaller/FrontEnd/PIQuestionDialogs.h"

#include <glibmm/main.h>

#include <algorithm>

namespace {

// Escape cancels a question: it answers with the button that leaves things as they are. The
// panel finds a last button that only closes by itself; a question whose cancel is another
// button (the quit prompt's Continue, its first) says so.
std::string keyEquivalentOf(const PIDialogBox::Action& action)
{
    if (action.keyEquivalent.empty() && action.cancels)
        return "\x1b";
    return action.keyEquivalent;
}

} // namespace

PIGtkDialogPresenter::PIGtkDialogPresenter(PISheetHost& sheets) : sheets_(sheets)
{
}

PIGtkDialogPresenter::~PIGtkDialogPresenter()
{
    for (Shown& shown : shown_)
        g_object_unref(shown.view->gobj());
}

void PIGtkDialogPresenter::ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply)
{
    beginSheet(questionDialog(question, std::move(reply)).dialog);
}

void PIGtkDialogPresenter::ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply)
{
    beginSheet(questionDialog(question, std::move(reply)).dialog);
}

void PIGtkDialogPresenter::ask(const QuitQuestion& question, PIReply<QuitAnswer> reply)
{
    beginSheet(questionDialog(question, std::move(reply)).dialog);
}

void PIGtkDialogPresenter::ask(const RunningInstallerQuestion& question, PIReply<RunningInstallerAnswer> reply)
{
    beginSheet(questionDialog(question, std::move(reply)).dialog);
}

void PIGtkDialogPresenter::beginSheet(std::shared_ptr<PIDialogBox> dialog)
{
    auto* view = Gtk::make_managed<PIDialogBoxView>();
    g_object_ref_sink(view->gobj()); // the presenter's hold until the dialog is answered
    view->setTitle(dialog->title());
    view->setMessage(dialog->message());
    view->setDetail(dialog->detail());
    for (int index = 0; index < dialog->actionCount(); ++index) {
        const PIDialogBox::Action& action = dialog->action(index);
        view->addAction(action.title, keyEquivalentOf(action), [dialog, index] { dialog->click(index); });
    }
    view->present([this, view](int returnCode) { sheets_.endSheet(*view, returnCode); },
                  [this, view] { release(view); });
    shown_.push_back({std::move(dialog), view});
    // A dialog ended without a click (the Quit menu item) lets go too.
    sheets_.beginSheet(
        *view, PISheetHost::Backdrop::Dimmed,
        [this, view](int) { Glib::signal_idle().connect_once([this, view] { release(view); }); },
        view->defaultButton());
}

void PIGtkDialogPresenter::release(PIDialogBoxView* view)
{
    auto found = std::find_if(shown_.begin(), shown_.end(), [view](const Shown& s) { return s.view == view; });
    if (found == shown_.end())
        return;
    shown_.erase(found);
    g_object_unref(view->gobj());
}

bool PIGtkDialogPresenter::hasAttachedSheets() const
{
    return sheets_.hasAttachedSheets();
}

void PIGtkDialogPresenter::endAllSheets()
{
    sheets_.endAllSheets(0);
}

std::vector<PIDialogBoxView*> PIGtkDialogPresenter::dialogs() const
{
    std::vector<PIDialogBoxView*> views;
    for (const Shown& shown : shown_)
        views.push_back(shown.view);
    std::stable_partition(views.begin(), views.end(), [this](PIDialogBoxView* v) { return sheets_.shownSheet() == v; });
    return views;
}
