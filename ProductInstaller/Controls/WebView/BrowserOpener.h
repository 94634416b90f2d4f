#pragma once

#include "Support/URL.h"

#include <functional>

// Opens a web page in the user's default browser. Only http and https addresses are opened:
// an address that comes from a page must not make the installer open local files or start
// whatever program claims some other scheme. Returns whether the browser was asked to open it.
bool openInBrowser(const URL& url);

namespace BrowserOpenerTesting {

// While set, every address that passed the scheme check goes to the handler instead of the
// desktop, and its answer is the result. Returns the handler set before; an empty handler
// restores the desktop.
using Handler = std::function<bool(const URL&)>;
Handler setHandler(Handler handler);

} // namespace BrowserOpenerTesting
