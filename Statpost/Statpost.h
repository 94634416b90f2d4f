#pragma once

#include "Support/HttpRequest.h"

#include <optional>
#include <string>
#include <vector>

// The report upload request: the install report posted to the report endpoint,
// "<ReportBaseURL>rest/v2/downloader/track?client_sign={<client identifier>}" (the base is
// ServiceBaseURL's when the bundle has no ReportBaseURL key) with the whole
// address percent-encoded. None for a bad command line (fewer than two arguments, or an
// empty or non-UTF-8 client identifier).
std::optional<HttpRequest> statpostRequest(const std::vector<std::string>& arguments, const std::string& serviceBase,
                                           const std::optional<std::filesystem::path>& extraCAFile);
