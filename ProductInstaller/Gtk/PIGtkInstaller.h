#pragma once

// The installer with its window: the install workflow and the application delegate over the
// GTK front end (the main window with its promotional web page, sheets and menu), on GTK's
// main loop. Returns the exit status (as the terminal front end's: 0 when the product was
// launched).
int runGtkInstaller();
