/*
 * Orders dotted version texts, and recognises, encodes and decodes base64. compare() splits both
 * texts at the dots and lets the first unequal pair of numbers decide. The base64 check goes from
 * length to alphabet to a real decoding, and fromBase64String() also requires the bytes to be
 * UTF-8.
 */
#include "ProductInstaller/Configuration/StringExtensions.h"

#include "Support/Base64.h"
#include "Support/PropertyList.h"
#include "Support/Utf8.h"

#include <vector>

namespace {

std::vector<std::string> components(const std::optional<std::string>& text)
{
    std::vector<std::string> parts;
    if (!text) {
        return parts;
    }
    size_t start = 0;
    for (;;) {
        size_t dot = text->find('.', start);
        parts.push_back(text->substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Components past the end, or without an integer reading, count as 0, so "1.2" equals "1.2.0".
std::int64_t componentValue(const std::vector<std::string>& parts, size_t index)
{
    if (index >= parts.size()) {
        return 0;
    }
    return PlistValue(parts[index]).integerValue().value_or(0);
}

// The whole text matches ^[A-Za-z0-9+/]*={0,2}$: alphabet characters, then at most two "=".
bool matchesBase64Pattern(std::string_view text)
{
    size_t end = text.size();
    size_t padding = 0;
    // Stops after two, so a third "=" stays in the part scanned below and fails the alphabet test.
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        const bool inAlphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!inAlphabet) {
            return false;
        }
    }
    return true;
}

} // namespace

int compare(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    const auto left = components(a);
    const auto right = components(b);
    // Runs to the longer length so that extra components count: "1.2" against "1.2.1" gives 1.
    const size_t count = std::max(left.size(), right.size());
    for (size_t i = 0; i < count; ++i) {
        const auto x = componentValue(left, i);
        const auto y = componentValue(right, i);
        if (x > y) {
            return -1;
        }
        if (y > x) {
            return 1;
        }
    }
    return 0;
}

int compareVersion(const std::optional<std::string>& receiver, const std::optional<std::string>& other)
{
    return compare(receiver, other);
}

bool isBase64String(std::string_view text)
{
    // A short plain word can pass all the tests: "path" has four letters of the alphabet and
    // decodes. Use this only where such texts are not expected.
    if (text.empty() || utf16Length(text) % 4 != 0) {
        return false;
    }
    if (!matchesBase64Pattern(text)) {
        return false;
    }
    return base64Decode(text).has_value();
}

std::string toBase64String(std::string_view text)
{
    return base64Encode(text);
}

std::optional<std::string> fromBase64String(std::string_view text)
{
    auto bytes = base64Decode(text);
    if (!bytes || !isValidUtf8(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}
