#pragma once

#include "Support/URL.h"

// Opens a web page in the user's default browser, through the desktop's default handler.
// Only http and https addresses are opened: an address that comes from a page must not make
// the installer open local files or folders. Returns whether the browser was asked to open it;
// a refusal is logged.
bool openInBrowser(const URL& url);
