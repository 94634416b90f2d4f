#pragma once

#include "ProductInstaller/Desktop/PIUninstaller.h"
#include "Support/Bundle.h"

#include <string>
#include <vector>

class UserDefaults;

// Removing the product this installer installs: the installed copy it would find before
// installing, with what goes with it (PIUninstaller.h), and what is said of it afterwards.

struct PIUninstallation {
    std::string productName; // as the questions name it, read before the copy went
    PIUninstallResult result;
};

// Finds the installed copy as an installation would and removes it. Blocks while a removal
// with administrator rights waits for its password: never on the main thread.
PIUninstallation uninstallInstalledProduct(const Bundle& configuration, const UserDefaults& defaults);

// What came of it, localized: a headline, then one line for each item removed (or still
// there) and the reason of a refusal.
struct PIUninstallReport {
    std::string headline;
    std::vector<std::string> lines;
};
PIUninstallReport uninstallReport(const PIUninstallation& uninstallation);
