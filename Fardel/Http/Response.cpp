/*
 * Turns the raw header fields of an HTTP answer into values a transfer can act on: a file name,
 * lengths, a byte range and validators. The lookups go through header, and text that is missing or
 * cannot be used comes back as an empty optional instead of an error. The validators decide
 * whether a partial download may be joined to a new answer, so the strict checks sit there.
 */
#include "Fardel/Http/Response.h"

#include "Fardel/Extensions/SafeFileName.h"
#include "Fardel/Http/ContentDisposition.h"
#include "Support/URL.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <curl/curl.h>

namespace fardel::Http {
namespace {

bool isEntityTag(const std::string& validator)
{
    return validator.starts_with("\"");
}

} // namespace

std::optional<std::int64_t> decimalNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    // from_chars skips no spaces, hence the loop above, but it does accept a minus sign, hence the
    // test for a negative value. A number too large for 64 bits sets the error and gives none.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> Response::header(const std::string& lowerCaseName) const
{
    auto found = headers.find(lowerCaseName);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string Response::suggestedFilename() const
{
    // Each source is used only if it yields a safe component; a rejected name falls through to the
    // next source.
    if (auto disposition = header("content-disposition")) {
        if (auto name = contentDispositionFileName(*disposition)) {
            if (auto safe = safeFileNameComponent(*name)) {
                return *safe;
            }
        }
    }
    if (auto address = URL::fromString(url)) {
        if (auto safe = safeFileNameComponent(address->lastPathComponent())) {
            return *safe;
        }
    }
    return "download";
}

std::optional<std::int64_t> Response::contentLength() const
{
    auto text = header("content-length");
    return text ? decimalNumber(*text) : std::nullopt;
}

std::optional<ContentRange> Response::contentRange() const
{
    auto field = header("content-range");
    // Six is the length of "bytes " with its space; a shorter field could not hold the unit that
    // is cut off next.
    if (!field || field->size() < 6) {
        return std::nullopt;
    }
    std::string unit = field->substr(0, 6);
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (unit != "bytes ") {
        return std::nullopt;
    }
    std::string_view text(*field);
    text.remove_prefix(6);
    // For "bytes 100-199/500" the rest is "100-199/500": dash is 3, slash is 7, so first reads
    // "100", last reads the three characters "199" and total reads "500".
    size_t dash = text.find('-');
    size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    auto first = decimalNumber(text.substr(0, dash));
    auto last = decimalNumber(text.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    ContentRange range;
    range.first = *first;
    range.last = *last;
    // A total of "*" is no number, so total stays empty while the range itself is still valid.
    range.total = decimalNumber(text.substr(slash + 1));
    return range;
}

std::optional<std::string> Response::strongEntityTag() const
{
    auto tag = header("etag");
    if (!tag || tag->empty() || tag->starts_with("W/")) {
        return std::nullopt;
    }
    return tag;
}

std::optional<std::string> Response::strongLastModified() const
{
    auto modified = header("last-modified");
    auto date = header("date");
    if (!modified || !date) {
        return std::nullopt;
    }
    const time_t modifiedAt = curl_getdate(modified->c_str(), nullptr);
    const time_t answeredAt = curl_getdate(date->c_str(), nullptr);
    // curl_getdate gives -1 for a date it cannot parse. Equal dates differ by 0 and are refused;
    // one second apart is enough.
    if (modifiedAt < 0 || answeredAt < 0 || answeredAt - modifiedAt < 1) {
        return std::nullopt;
    }
    return modified;
}

std::string Response::validator() const
{
    if (auto tag = strongEntityTag()) {
        return *tag;
    }
    return strongLastModified().value_or("");
}

bool Response::contradicts(const std::string& validator) const
{
    if (validator.empty()) {
        return false;
    }
    // The leading quote tells a tag from a date. The date is compared as sent, without the
    // one-second rule, and an answer lacking that kind of validator contradicts nothing.
    auto theirs = isEntityTag(validator) ? strongEntityTag() : header("last-modified");
    return theirs && !theirs->empty() && *theirs != validator;
}

} // namespace fardel::Http
