#pragma once

#include "Support/Bundle.h"

#include <functional>

class PIMainWindow;

// Puts into the web views of the window: the promotional web view (the configuration's banner
// page) and the link sheet's page; says whether they could start (the window keeps its
// placeholders when not).
using PIWebViewsAttacher = std::function<bool(PIMainWindow& window, const Bundle& bundle)>;

// Puts the content into the main window: the carousel as the welcome face's picture when the
// bundle's Resources/Carousel folder holds pictures (else the window keeps its background
// picture), and the web views through `attachWebViews` (the installer takes them from the web
// content module, see PIWebContentModule.h).
void attachWindowContent(PIMainWindow& window, const Bundle& bundle, const PIWebViewsAttacher& attachWebViews);
