#pragma once

#include <map>
#include <optional>
#include <string>

namespace Http {

// The final answer's head (after redirects).
struct Response {
    long statusCode = 0;
    // Header names lower-cased; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;
    // The address that answered.
    std::string url;

    std::optional<std::string> header(const std::string& lowerCaseName) const;

    // The name for the body's file: the Content-Disposition name, else the last component of
    // the address's path, else "download"; always one safe file-name component.
    std::string suggestedFilename() const;
};

} // namespace Http
