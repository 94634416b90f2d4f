#pragma once

#include "Support/Bundle.h"

class PIMainWindow;

// Puts the web views into the main window: the promotional web view (the configuration's banner
// page) into the promotional area, where it starts playing with the progress face, and a web
// view into the link sheet. Hands the web views' user agent to the Google Analytics reporter.
// On a machine where web views cannot start (see WebKitSandbox.h) the window keeps its
// placeholders, and the answer is false.
bool attachWebViews(PIMainWindow& window, const Bundle& bundle);

// The whole content of the window with these web views: attachWindowContent (the carousel
// too) with attachWebViews.
void attachWebContent(PIMainWindow& window, const Bundle& bundle = Bundle::main());
