#pragma once

#include "ProductInstaller/Headless/HeadlessOptions.h"

// The installer with the terminal front end: the same workflow on the GLib main loop, started
// at once. Returns the exit status (HeadlessExitStatus.h). Ctrl-C (and SIGTERM, SIGHUP) is
// the Quit command: while an installation runs it asks first.
int runHeadlessInstaller(const HeadlessOptions& options);
