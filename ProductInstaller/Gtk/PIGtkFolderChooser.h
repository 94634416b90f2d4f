#pragma once

#include "ProductInstaller/FrontEnd/PIFrontEnd.h"
#include "ProductInstaller/Gtk/PISheetHost.h"

#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

// The folder chooser: the desktop's own file chooser (through the portal when there is one,
// else GTK's), modal to the main window, choosing one folder and allowed to create folders.
// While it is up it counts as a sheet of the main window.
class PIGtkFolderChooser : public PIFolderChooser {
public:
    PIGtkFolderChooser(Gtk::Window& parent, PISheetHost& sheets);
    ~PIGtkFolderChooser() override;

    void chooseFolder(const std::string& message, Handler handler) override;

    // The chooser shown now, or none.
    Glib::RefPtr<Gtk::FileChooserNative> chooser() const { return chooser_; }

private:
    void finish(std::optional<std::filesystem::path> folder);

    Gtk::Window& parent_;
    PISheetHost& sheets_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
    Handler handler_;
    int sheetToken_ = 0;
};
