/*
 * Converts text to and from percent-encoding, byte by byte. percentEncode keeps the characters
 * that isAllowed grants for the chosen part of a URL and writes the others as "%" and two
 * upper-case hex digits. percentDecode reverses this for digits of either case and needs no
 * character set.
 */
#include "Support/PercentEncoding.h"

#include <cctype>

namespace {

bool isUnreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isAllowed(unsigned char c, AllowedCharacters allowed)
{
    // Ruled out before isalnum, whose answer for such bytes depends on the locale.
    if (c >= 0x80) {
        return false;
    }
    if (isUnreserved(c)) {
        return true;
    }
    auto oneOf = [c](std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (allowed) {
    case AllowedCharacters::Unreserved:
        return false;
    case AllowedCharacters::URLPath:
        // As the original platform's path set: ";" (once the parameter delimiter) is escaped.
        return oneOf("!$&'()*+,=:@/");
    case AllowedCharacters::URLQuery:
        return oneOf("!$&'()*+,;=:@/?");
    case AllowedCharacters::URLLegal:
        return oneOf("!$&'()*+,;=:@/?#");
    }
    return false;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// "%" is in none of the sets, so text that is already encoded is encoded again: "%20" becomes
// "%2520".
std::string percentEncode(std::string_view text, AllowedCharacters allowed)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isAllowed(c, allowed)) {
            out += ch;
        } else {
            out += '%';
            // The high four bits, then the low four: 0xC3 gives "C" and "3".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. A "%4" at the end or a "%zz" is no escape and is
        // copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
