#pragma once

#include "ProductInstaller/Installation/StageOutcome.h"

#include <filesystem>

// Puts the product just installed into the desktop's menus and searches: its desktop entry
// and icon, for its user or for everyone by where the copy lies (a reinstall replaces both).
// Tells what came of it (InstallationEvents::PublishedOnDesktop); whatever that is, the
// installation goes on.
void publishInstalledProduct(const std::filesystem::path& application, const StageContext& context);
