#pragma once

#include <optional>
#include <string>
#include <vector>

// The body of one analytics batch: the events as a JSON array, gzip-compressed, in base64,
// sent as the form fields "data_list" and "gzip=1" (application/x-www-form-urlencoded).
// None when the compression fails.
std::optional<std::string> analyticsBatchBody(const std::vector<std::string>& eventTexts);

// Whether a stored event text may go into a batch: JSON and nothing else (the JSON reader
// takes a NUL byte for the end of the text, so text with one is none).
bool isBatchableEventText(const std::string& text);

// The bytes as one gzip stream; none when zlib fails.
std::optional<std::string> gzipCompress(const std::string& bytes);
