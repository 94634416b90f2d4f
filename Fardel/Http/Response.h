#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fardel::Http {

// "Content-Range: bytes first-last/total" ("*" for an unknown total).
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> total;
};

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

    // "Content-Length" as a number; none when absent or not a number.
    std::optional<std::int64_t> contentLength() const;
    // The range a 206 carries; none when absent or malformed.
    std::optional<ContentRange> contentRange() const;

    // What tells this entity from a changed one, as If-Range may carry it (RFC 9110, 13.1.5:
    // strong validators only): the strong ETag, else the strong Last-Modified date, else empty.
    std::string validator() const;
    // "ETag" unless it is weak ("W/…") or empty.
    std::optional<std::string> strongEntityTag() const;
    // "Last-Modified" when it is at least a second older than the answer's "Date" (RFC 9110,
    // 8.8.2.2): a file changed twice within that second would carry the same date.
    std::optional<std::string> strongLastModified() const;
    // Whether the answer carries a validator of the same kind as the given one (an entity tag
    // or a date) that differs from it: the answer is of another entity.
    bool contradicts(const std::string& validator) const;
};

// A decimal number of at least one digit after optional spaces; none for anything else.
std::optional<std::int64_t> decimalNumber(std::string_view text);

} // namespace fardel::Http
