#pragma once

#include "Support/Bundle.h"

class PIMainWindow;

// The web content module's entry (see PIModules.h), with C linkage.
using PIWebContentEntry = bool (*)(PIMainWindow* window, const Bundle* bundle);

// Loads the web content module (WebKitGTK) of the installer's bundle once and puts its web views
// into the window; false, with a line in the log, when the module or WebKitGTK is missing.
bool attachWebViewsFromModule(PIMainWindow& window, const Bundle& bundle);
