#pragma once

#include "Support/Bundle.h"

#include <optional>
#include <string>

// The desktop entry that starts an installed copy of the product from the desktop's menus and
// searches.
struct PIDesktopEntry {
    std::string name;                // CFBundleDisplayName, else CFBundleName, else the bundle's name
    std::string exec;                // starts Contents/MacOS/<CFBundleExecutable> without arguments
    std::string tryExec;             // that executable: the desktop hides the entry once it is gone
    std::optional<std::string> icon; // an icon name of the icon theme
    std::string categories;          // from LSApplicationCategoryType, else "Utility;"
    std::string startupWMClass;      // the executable's name, which its windows carry as their class

    // The entry file's text.
    std::string text() const;
};

struct PIDesktopEntryMaking {
    std::optional<PIDesktopEntry> entry;
    std::string problem; // why there is none
};

// The entry of the installed copy, naming the icon when there is one.
PIDesktopEntryMaking desktopEntryForCopy(const Bundle& copy, const std::optional<std::string>& iconName);
