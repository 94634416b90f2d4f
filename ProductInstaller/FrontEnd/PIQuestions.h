#pragma once

#include "ProductInstaller/Installation/PIFailureCause.h"

#include <functional>
#include <string>

// The questions the installer asks the person in front of it, each with the answers it can
// get. A front end shows a question its own way (the window as a dialog, the terminal as
// options or a prompt) and calls the reply once, on the main thread, with the answer given.

// An installed copy of the product was found.
enum class InstalledCopyAnswer { Reinstall, Launch, Close };
struct InstalledCopyQuestion {
    std::string productName; // for the title and the message
    bool canLaunch = true;   // whether Launch is offered (an installed copy is known)
};

// The installation failed; the cause says why.
enum class FailureAnswer { TryAgain, DirectDownload, Close };
struct InstallationFailedQuestion {
    PIFailureCause cause;
};

// The user asked to quit while an installation runs.
enum class QuitAnswer { Continue, Quit };
struct QuitQuestion {};

// Another copy of this installer runs; this one gives way.
enum class RunningInstallerAnswer { OK };
struct RunningInstallerQuestion {};

template <typename Answer> using PIReply = std::function<void(Answer)>;
