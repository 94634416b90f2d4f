#pragma once

#include "Fardel/NEError.h"

#include <optional>
#include <string>

namespace fardel::Http {

// A failed or cancelled request: the error the caller sees, whether any retry could change it
// and, for an interrupted download, the token that continues it.
struct Error {
    NEError error;
    std::optional<std::string> resumeData;
    // No retry changes it: a refused or endless redirect, an untrusted certificate, an answer
    // no HTTP client can read (a garbage Content-Length), an address that cannot be fetched.
    bool permanent = false;
};

NEError errorForCurlCode(int curlCode);
// Whether no retry changes what libcurl failed with.
bool isPermanentCurlCode(int curlCode);
NEError cancelledError();
NEError fileError(int systemErrorNumber);

} // namespace fardel::Http
