#pragma once

#include "Fardel/Export.h"

#include <string>

namespace fardel {

// An error as the library hands it to a completion handler: a domain and a code that tell what
// went wrong, and, for the library's own failures, the library's message.
struct FARDEL_EXPORT NEError {
    NEError() = default;
    NEError(std::string errorDomain, long errorCode, std::string errorMessage = {})
        : domain(std::move(errorDomain)), code(errorCode), message(std::move(errorMessage))
    {
    }

    std::string domain;
    long code = 0;
    // The library's own text for its failures (NEFardelErrorDomain, and a disk error met while
    // keeping the download's record); empty for errors of the HTTP client and the system.
    std::string message;

    // The message when there is one, else "The operation couldn’t be completed. (<domain>
    // error <code>.)".
    std::string description() const;

    bool operator==(const NEError&) const = default;
};

// The library's own failures, with the codes below; each carries its message.
inline constexpr char NEFardelErrorDomain[] = "NEFardelErrorDomain";
// Errors of the library's HTTP client (transport, TLS, redirects), with the codes below.
inline constexpr char NEHTTPErrorDomain[] = "NEHTTPErrorDomain";
// The server answered with an HTTP error status; the code is the status (404, 503, ...).
inline constexpr char NEHTTPStatusErrorDomain[] = "NEHTTPStatusErrorDomain";
// File-system errors; the code is the system's error number (errno).
inline constexpr char NEPOSIXErrorDomain[] = "NEPOSIXErrorDomain";

enum NEFardelErrorCode : long {
    // Every range in hand has spent its attempts: "下载中止，可能由于网络断开连接".
    NEFardelErrorNetworkConnectionLost = 1,
    // More bytes were counted than the file holds: "…: 下载进度异常！进度值(…)大于文件总长度(…)".
    NEFardelErrorProgressOverflow = 2,
    // Another download works in the same cache folder: "…: 缓存目录正被另一个下载使用！…".
    NEFardelErrorCacheFolderInUse = 3,
    // The slice cache record could not be written: "…: 更新配置文件失败！…".
    NEFardelErrorRecordNotWritten = 4,
    // The file on the server kept changing while it was fetched: "…: 服务器上的文件不断改变，下载中止！".
    NEFardelErrorFileKeepsChanging = 5,
};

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

} // namespace fardel
