/*
 * Turns the two command-line texts and the service address into a ready POST request, sending
 * nothing itself.
 */
#include "Statpost/Statpost.h"

#include "Support/PercentEncoding.h"
#include "Support/Utf8.h"

std::optional<HttpRequest> statpostRequest(const std::vector<std::string>& arguments, const std::string& serviceBase,
                                           const std::optional<std::filesystem::path>& extraCAFile)
{
    if (arguments.size() < 2) {
        return std::nullopt;
    }
    const std::string& report = arguments[0];
    const std::string& clientIdentifier = arguments[1];
    if (clientIdentifier.empty() || !isValidUtf8(clientIdentifier)) {
        return std::nullopt;
    }
    std::string base = serviceBase;
    // The slash is added only where missing, so a base works with or without one.
    if (!base.ends_with('/')) {
        base += '/';
    }
    HttpRequest request;
    request.method = "POST";
    request.url = percentEncode(base + "rest/v2/downloader/track?client_sign={" + clientIdentifier + "}",
                                AllowedCharacters::URLLegal);
    // A report that is not valid UTF-8 is left out, and the request is returned without it.
    if (isValidUtf8(report)) {
        request.body = report;
    }
    request.extraCAFile = extraCAFile;
    return request;
}
