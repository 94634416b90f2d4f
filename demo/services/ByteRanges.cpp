/*
 * Turns a Range header and a file's size into the bytes to send, and makes the entity tag and date
 * by which a client can tell whether a file is still the same. ifRangeMatches compares a client's
 * value with the very texts that fileValidators builds, so a change to their format has to suit
 * both. Malformed headers lead to a whole-file answer, not to an error.
 */
#include "demo/services/ByteRanges.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <sys/stat.h>

namespace {

std::string_view trim(std::string_view text)
{
    // The cast keeps bytes above 127 from reaching isspace as negative values, which it does not
    // accept.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Only digits, and a value that fits.
std::optional<std::uint64_t> decimal(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes neither a sign nor leading space and reports overflow; the check of `end`
    // refuses trailing text such as "12x".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

RangeRequest parseRangeHeader(std::string_view header, std::uint64_t size)
{
    const RangeRequest whole;
    const RangeRequest unsatisfiable{RangeRequest::Kind::Unsatisfiable, 0, 0};
    header = trim(header);
    auto equals = header.find('=');
    if (equals == std::string_view::npos || !equalsIgnoringCase(trim(header.substr(0, equals)), "bytes")) {
        return whole;
    }
    std::string_view rangeSet = trim(header.substr(equals + 1));
    auto dash = rangeSet.find('-');
    if (rangeSet.find(',') != std::string_view::npos || dash == std::string_view::npos) {
        return whole;
    }
    std::string_view firstText = trim(rangeSet.substr(0, dash));
    std::string_view lastText = trim(rangeSet.substr(dash + 1));
    if (firstText.empty()) {
        // A suffix: the last n bytes.
        auto count = decimal(lastText);
        if (!count) {
            return whole;
        }
        if (*count == 0 || size == 0) {
            return unsatisfiable;
        }
        // For "bytes=-500" a file of 1000 bytes gives 500 to 999, and one of 200 bytes gives 0 to
        // 199. Without the limit, size - length would wrap around.
        std::uint64_t length = std::min(*count, size);
        return {RangeRequest::Kind::Part, size - length, size - 1};
    }
    auto first = decimal(firstText);
    if (!first) {
        return whole;
    }
    // For an empty file size - 1 would wrap around; the 0 is never returned, as *first >= size
    // holds then.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        auto requestedLast = decimal(lastText);
        // Compared before the end is limited to the file, so "bytes=5-3" counts as malformed
        // whatever the size.
        if (!requestedLast || *requestedLast < *first) {
            return whole;
        }
        // "bytes=900-5000" of 1000 bytes becomes 900 to 999.
        last = std::min(last, *requestedLast);
    }
    if (*first >= size) {
        return unsatisfiable;
    }
    return {RangeRequest::Kind::Part, *first, last};
}

std::optional<FileValidators> fileValidators(const std::filesystem::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    FileValidators validators;
    validators.size = static_cast<std::uint64_t>(status.st_size);
    char tag[64];
    // Size and seconds in hexadecimal, then the nanoseconds padded to nine digits so that they
    // cannot run into the seconds: 4096 bytes, second 1 and nanosecond 10 give "1000-100000000a".
    std::snprintf(tag, sizeof tag, "\"%llx-%llx%09lx\"", static_cast<unsigned long long>(status.st_size),
                  static_cast<unsigned long long>(status.st_mtim.tv_sec), static_cast<long>(status.st_mtim.tv_nsec));
    validators.entityTag = tag;
    validators.lastModified = httpDate(status.st_mtim.tv_sec);
    return validators;
}

bool ifRangeMatches(std::string_view ifRange, const FileValidators& validators)
{
    ifRange = trim(ifRange);
    if (ifRange.starts_with("W/")) {
        return false;
    }
    if (ifRange.starts_with('"')) {
        return ifRange == validators.entityTag;
    }
    return ifRange == validators.lastModified;
}

std::string httpDate(std::time_t time)
{
    // Fixed English names, whereas strftime would take them from the locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday,
                  months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}
