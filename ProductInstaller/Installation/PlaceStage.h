#pragma once

#include "ProductInstaller/Installation/StageOutcome.h"

#include <filesystem>
#include <optional>

// Puts the unpacked application into the install folder: beside an application of the same
// name that is not the installed product (under a numbered name), or in place of the
// installed copy when it replaces it (`overlay`); with the user's own rights when the folder
// is writable, else through the privileged launcher. The application's destination, or
// ApplicationMissing, NoInstallFolder, or CopyFailed with the destination (the caller then
// offers another folder).
StageOutcome<std::filesystem::path> placeApplication(const std::filesystem::path& application,
                                                     const std::optional<std::filesystem::path>& installFolder,
                                                     bool overlay, const StageContext& context);

// What the installed bundle says of itself, for the Installed event: its product identifier
// ("PID", or that of the bundle its "CustomizeFilePath" names inside it) and its version.
InstallationEvents::Installed installedProduct(const std::filesystem::path& destination, double seconds);
