#pragma once

// ProductInstaller --uninstall: removes the installed product with what goes with it and
// prints what went, one line each. It asks nothing and needs no display. Returns the exit
// status (App/ExitStatus.h): removed, nothing installed, or refused.
int runTerminalUninstaller();
