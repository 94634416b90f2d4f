#pragma once

#include "ProductInstaller/App/CommandLine.h"

// The installer with the terminal front end: the same workflow on the GLib main loop, started
// at once. Returns the exit status (App/ExitStatus.h). Ctrl-C (and SIGTERM, SIGHUP) is
// the Quit command: while an installation runs it asks first.
int runTerminalInstaller(const CommandLineOptions& options);
