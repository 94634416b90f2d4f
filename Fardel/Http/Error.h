#pragma once

#include "Fardel/NEError.h"

#include <optional>
#include <string>

namespace fardel::Http {

// A failed or cancelled request: the error the caller sees and, for an interrupted download,
// the token that continues it.
struct Error {
    NEError error;
    std::optional<std::string> resumeData;
};

NEError errorForCurlCode(int curlCode);
NEError cancelledError();
NEError fileError(int systemErrorNumber);

} // namespace fardel::Http
