#pragma once

#include "ProductInstaller/Installation/StageOutcome.h"

#include <string>

class PINetwork;

// Opens the post-install page in the browser, when the configuration asks for it
// ("InstallJumpCode"): the runtime service's page address from the start of the installation,
// else the one a second request to it names (waited for at most 3 s, in steps of 100 ms),
// else the configured fallback behind the redirect endpoint. Tells what it opened, or that
// there was nothing to open (PostInstallPage).
void openPostInstallPage(PINetwork& network, const std::string& clientIdentifier, const StageContext& context);
