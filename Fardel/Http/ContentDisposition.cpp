/*
 * Finds the suggested file name in a Content-Disposition value. parameters splits the value into a
 * map with lower-case names; contentDispositionFileName then looks up "filename*", decodes it
 * through extendedValue, and falls back to "filename" when that gives nothing. The text is scanned
 * once from left to right, and malformed input leads to missing or odd parameters, not to an
 * error.
 */
#include "Fardel/Http/ContentDisposition.h"

#include "Support/PercentEncoding.h"
#include "Support/Utf8.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace fardel::Http {
namespace {

std::string lowerCased(std::string_view text)
{
    std::string lower(text);
    // tolower is undefined for negative values other than EOF, so the lambda takes an unsigned
    // char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Parameters "name=value" separated by ";", values bare or quoted (with "\" escapes).
std::map<std::string, std::string> parameters(std::string_view value)
{
    std::map<std::string, std::string> result;
    size_t i = 0;
    while (i < value.size()) {
        size_t end = i;
        // In attachment; filename=a.txt the first scan stops at ";" and the bare token is skipped;
        // the second stops at "=" and goes on to the value.
        while (end < value.size() && value[end] != ';' && value[end] != '=') {
            ++end;
        }
        std::string name = lowerCased(trimmed(value.substr(i, end - i)));
        if (end >= value.size() || value[end] == ';') {
            i = end + 1; // a bare token such as the disposition type
            continue;
        }
        i = end + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) {
            ++i;
        }
        std::string text;
        if (i < value.size() && value[i] == '"') {
            ++i;
            // A ";" inside the quotes belongs to the value. A backslash is dropped and the
            // character after it kept, so a\"b gives a"b. Without a closing quote the value takes
            // the rest of the text.
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                text += value[i++];
            }
            while (i < value.size() && value[i] != ';') {
                ++i;
            }
        } else {
            size_t stop = value.find(';', i);
            if (stop == std::string_view::npos) {
                stop = value.size();
            }
            text = std::string(trimmed(value.substr(i, stop - i)));
            i = stop;
        }
        // Steps over the ";"; at the end of the text this goes one past the size, which ends the
        // loop.
        ++i;
        // The first of repeated parameters wins.
        if (!name.empty() && !result.count(name)) {
            result.emplace(std::move(name), std::move(text));
        }
    }
    return result;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Code points 0x80 to 0xFF need two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// charset'language'percent-encoded-value
std::optional<std::string> extendedValue(std::string_view value)
{
    // In UTF-8'en'a%20b the charset stands before the first quote and the value after the second;
    // the language between them is ignored.
    size_t firstQuote = value.find('\'');
    if (firstQuote == std::string_view::npos) {
        return std::nullopt;
    }
    size_t secondQuote = value.find('\'', firstQuote + 1);
    if (secondQuote == std::string_view::npos) {
        return std::nullopt;
    }
    std::string charset = lowerCased(value.substr(0, firstQuote));
    std::string decoded = percentDecode(value.substr(secondQuote + 1));
    if (charset == "utf-8") {
        return isValidUtf8(decoded) ? std::optional(decoded) : std::nullopt;
    }
    if (charset == "iso-8859-1") {
        return latin1ToUtf8(decoded);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> contentDispositionFileName(std::string_view value)
{
    auto found = parameters(value);
    if (auto extended = found.find("filename*"); extended != found.end()) {
        if (auto name = extendedValue(extended->second); name && !name->empty()) {
            return name;
        }
    }
    if (auto plain = found.find("filename"); plain != found.end() && !plain->second.empty()) {
        return plain->second;
    }
    return std::nullopt;
}

} // namespace fardel::Http
