/*
 * Runs one native folder dialog at a time and answers through a stored handler. chooseFolder keeps
 * the handler, the dialog and a token from the sheet host; a response goes to finish, which clears
 * all three before it answers. When the host ends the sheet instead, the same state is dropped.
 */
#include "ProductInstaller/Gtk/PIGtkFolderChooser.h"

#include <gtkmm/dialog.h>

PIGtkFolderChooser::PIGtkFolderChooser(Gtk::Window& parent, PISheetHost& sheets) : parent_(parent), sheets_(sheets)
{
}

PIGtkFolderChooser::~PIGtkFolderChooser()
{
    if (chooser_)
        chooser_->hide();
}

void PIGtkFolderChooser::chooseFolder(const std::string& message, Handler handler)
{
    if (chooser_) {
        // One at a time: a second question while the first is open is answered "cancelled".
        if (handler)
            handler(std::nullopt);
        return;
    }
    handler_ = std::move(handler);
    chooser_ = Gtk::FileChooserNative::create(message, parent_, Gtk::FileChooser::Action::SELECT_FOLDER);
    chooser_->set_modal(true);
    chooser_->set_select_multiple(false);
    chooser_->set_create_folders(true);
    chooser_->signal_response().connect([this](int response) {
        std::optional<std::filesystem::path> folder;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
            // Accepting with no entry selected means the folder being viewed. A location without a
            // local path leaves the answer empty, as a cancel does.
            auto file = chooser_->get_file();
            if (!file)
                file = chooser_->get_current_folder();
            if (file && !file->get_path().empty())
                folder = file->get_path();
        }
        finish(folder);
    });
    sheetToken_ = sheets_.beginOuterSheet([this] {
        // Ended with every other sheet (the Quit menu item): no answer is given.
        sheetToken_ = 0;
        handler_ = nullptr;
        if (auto chooser = std::move(chooser_))
            chooser->hide();
    });
    chooser_->show();
}

void PIGtkFolderChooser::finish(std::optional<std::filesystem::path> folder)
{
    auto chooser = std::move(chooser_);
    if (chooser)
        chooser->hide();
    if (sheetToken_ != 0)
        sheets_.endOuterSheet(sheetToken_);
    sheetToken_ = 0;
    // Moved out and called last: the members are clear by now, so the handler may open a new
    // chooser from inside the call.
    Handler handler = std::move(handler_);
    if (handler)
        handler(std::move(folder));
}
