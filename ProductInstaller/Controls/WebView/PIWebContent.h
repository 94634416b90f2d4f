#pragma once

#include "Support/Bundle.h"

class PIMainWindow;

// Puts the web content into the main window: the promotional web view (the configuration's
// banner page) into the promotional area, where it starts playing with the progress face;
// a web view into the link sheet; the carousel as the welcome face's picture when the bundle's
// Resources/Carousel folder holds pictures (else the window keeps its background picture).
// Hands the web views' user agent to the Google Analytics reporter. On a machine where web
// views cannot start (see WebKitSandbox.h) the window keeps its placeholders.
void attachWebContent(PIMainWindow& window, const Bundle& bundle = Bundle::main());
