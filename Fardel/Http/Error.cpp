/*
 * Translates libcurl result codes and system error numbers into NEError values, and decides which
 * curl codes are permanent. The two switches are separate because codes that share one NEError
 * code can differ in whether they are permanent, so that decision needs the curl code itself.
 */
#include "Fardel/Http/Error.h"

#include <curl/curl.h>

namespace fardel::Http {

NEError errorForCurlCode(int curlCode)
{
    // Codes the switch does not name, such as CURLE_ABORTED_BY_CALLBACK, keep this value.
    long code = NEHTTPErrorUnknown;
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_URL_MALFORMAT:
        code = NEHTTPErrorBadURL;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        code = NEHTTPErrorUnsupportedURL;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        code = NEHTTPErrorTimedOut;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        code = NEHTTPErrorCannotFindHost;
        break;
    case CURLE_COULDNT_CONNECT:
        code = NEHTTPErrorCannotConnectToHost;
        break;
    // An exchange that broke off under way counts as a lost connection, whether sending, receiving
    // or the HTTP/2 layer failed.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        code = NEHTTPErrorNetworkConnectionLost;
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        code = NEHTTPErrorHTTPTooManyRedirects;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        code = NEHTTPErrorBadServerResponse;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        code = NEHTTPErrorSecureConnectionFailed;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        code = NEHTTPErrorServerCertificateUntrusted;
        break;
    case CURLE_WRITE_ERROR:
        code = NEHTTPErrorCannotWriteToFile;
        break;
    default:
        break;
    }
    return NEError{NEHTTPErrorDomain, code};
}

bool isPermanentCurlCode(int curlCode)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: // a redirect to a scheme other than http and https
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_PEER_FAILED_VERIFICATION:
    // Permanent, though CURLE_SSL_CONNECT_ERROR is not and both map to
    // NEHTTPErrorSecureConnectionFailed: a CA file that cannot be loaded is a local setup problem,
    // while a failed handshake may pass on another try.
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_WEIRD_SERVER_REPLY: // a head no HTTP client can read, a garbage Content-Length
    case CURLE_BAD_CONTENT_ENCODING:
        return true;
    default:
        return false;
    }
}

NEError cancelledError()
{
    return NEError{NEHTTPErrorDomain, NEHTTPErrorCancelled};
}

NEError fileError(int systemErrorNumber)
{
    return NEError{NEPOSIXErrorDomain, systemErrorNumber};
}

} // namespace fardel::Http
