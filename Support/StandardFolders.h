#pragma once

#include <filesystem>

// The standard folders of the desktop, each derived from the usual environment so that tests
// can move every one of them into a temporary root.
namespace StandardFolders {

std::filesystem::path home();               // $HOME, else the password database
std::filesystem::path configuration();      // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path applicationSupport(); // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path state();              // $XDG_STATE_HOME, else ~/.local/state
std::filesystem::path temporary();          // $TMPDIR, else /tmp
std::filesystem::path systemApplications(); // $PI_SYSTEM_APPLICATIONS_DIR, else /opt
std::filesystem::path userApplications();   // ~/Applications
std::filesystem::path volumes();            // $XDG_RUNTIME_DIR/Volumes, else temporary()/Volumes

// Where the desktop looks for applications' entries and icons: the user's own below
// applicationSupport(), everyone's below the system data folder.
std::filesystem::path systemData();           // $PI_SYSTEM_DATA_DIR, else /usr/local/share
std::filesystem::path userDesktopEntries();   // applicationSupport()/applications
std::filesystem::path systemDesktopEntries(); // systemData()/applications
std::filesystem::path userIcons();            // applicationSupport()/icons
std::filesystem::path systemIcons();          // systemData()/icons

} // namespace StandardFolders
