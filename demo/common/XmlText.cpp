/*
 * Copies text byte by byte, replacing ampersand, angle brackets and double quote with entities;
 * the apostrophe passes through unchanged, so an escaped attribute value must stand in double
 * quotes.
 */
#include "demo/common/XmlText.h"

std::string escapeXmlText(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
