#pragma once

#include "Fardel/NEError.h"

#include <string>

namespace fardel {

// The library's own failures and how it tells the failures it meets apart.

// One of the library's own failures, with its message.
NEError fardelError(NEFardelErrorCode code, std::string message);
// A disk error met by the download of `subject`: NEPOSIXErrorDomain and the system error number,
// with the text "<subject>: 磁盘写入失败！<the system's words>".
NEError diskFailure(const std::string& subject, int systemErrorNumber);
// The server answered with this HTTP error status.
NEError httpStatusError(long status);

// An HTTP error status that no retry changes is isPermanentHttpStatus (Support/HttpStatus.h).

// A failure of the disk the download is kept on (full, over quota, read-only, broken, a file
// too large for it): no retry helps until someone acts, so the download ends at once.
bool isDiskError(int systemErrorNumber);

} // namespace fardel
