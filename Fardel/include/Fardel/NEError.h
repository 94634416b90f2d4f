#pragma once

#include "Fardel/Export.h"

#include <string>

// An error as the library hands it to a completion handler: a domain text and a code, nothing
// more. The library's own errors carry their message as the domain and the code -999.
struct FARDEL_EXPORT NEError {
    std::string domain;
    long code = 0;

    // "The operation couldn’t be completed. (<domain> error <code>.)"
    std::string description() const;

    bool operator==(const NEError&) const = default;
};

// Errors of the library's HTTP client, with the codes below.
inline constexpr char NEHTTPErrorDomain[] = "NEHTTPErrorDomain";
// File-system errors; the code is the system's error number (errno).
inline constexpr char NEPOSIXErrorDomain[] = "NEPOSIXErrorDomain";
// A download that ended on the server's HTTP error status; the code is the status.
inline constexpr char NEHTTPStatusErrorDomain[] = "NEHTTPStatusErrorDomain";

enum NEHTTPErrorCode : long {
    NEHTTPErrorUnknown = -1,
    NEHTTPErrorCancelled = -999,
    NEHTTPErrorBadURL = -1000,
    NEHTTPErrorTimedOut = -1001,
    NEHTTPErrorUnsupportedURL = -1002,
    NEHTTPErrorCannotFindHost = -1003,
    NEHTTPErrorCannotConnectToHost = -1004,
    NEHTTPErrorNetworkConnectionLost = -1005,
    NEHTTPErrorHTTPTooManyRedirects = -1007,
    NEHTTPErrorBadServerResponse = -1011,
    NEHTTPErrorSecureConnectionFailed = -1200,
    NEHTTPErrorServerCertificateUntrusted = -1202,
    NEHTTPErrorCannotWriteToFile = -3003,
};
