#pragma once

#include <string>
#include <system_error>

// A file-system error as the reports describe it, in the original platform's words:
// "Error Domain=NSPOSIXErrorDomain Code=<errno> "<message>"".
inline std::string describeFileError(const std::error_code& error)
{
    return "Error Domain=NSPOSIXErrorDomain Code=" + std::to_string(error.value()) + " \"" + error.message() + "\"";
}
