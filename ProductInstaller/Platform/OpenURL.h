#pragma once

#include "Support/URL.h"

#include <string>

// Opens an address with the desktop's default handler for it, as xdg-open does: a web page in
// the browser, a folder in the file manager. Only web pages (http, https) and local files and
// folders (file) are opened; an address of any other scheme is refused, so that an address
// from outside cannot start whatever program claims its scheme.
//
// Returns an empty text when the handler was started, else what went wrong.
std::string openURL(const URL& url);
