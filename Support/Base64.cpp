/*
 * Converts between bytes and base64 text, three bytes to four characters, by packing each group
 * into one 24-bit number and cutting that into pieces of 6 or 8 bits. Encoding looks the pieces up
 * in the alphabet; decoding reverses the lookup through sextet, whose -1 for a foreign character
 * ends the whole decoding with none.
 */
#include "Support/Base64.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                         (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
        out += alphabet[value & 63];
    }
    size_t rest = bytes.size() - i;
    // One byte fills two characters, the second completed with four zero bits: "M" (77) gives 19
    // and 16, so "TQ==".
    if (rest == 1) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        for (size_t k = 0; k < 4; ++k) {
            // Only the counted "=" at the very end pass as zero; one further forward, as in
            // "A===", reaches sextet and is refused.
            const bool isPadding = last && k >= 4 - padding;
            values[k] = isPadding ? 0 : sextet(text[i + k]);
            if (values[k] < 0) {
                return std::nullopt;
            }
        }
        unsigned value = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out += static_cast<char>((value >> 16) & 0xFF);
        // Each "=" stands for one byte that was not there, so "TQ==" yields one byte.
        if (!(last && padding == 2)) {
            out += static_cast<char>((value >> 8) & 0xFF);
        }
        if (!(last && padding >= 1)) {
            out += static_cast<char>(value & 0xFF);
        }
    }
    return out;
}
