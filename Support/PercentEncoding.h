#pragma once

#include <string>
#include <string_view>

// Percent-encoding of UTF-8 text: every byte outside the allowed set becomes %XX.
enum class AllowedCharacters {
    URLPath,   // unreserved, the sub-delimiters but ";", and ":", "@", "/"
    URLQuery,  // the path set, ";" and "?"
    URLLegal,  // every character that may stand in a URL text (reserved and unreserved, "#");
               // what encodes a whole address at once, so braces, spaces, quotes and
               // non-ASCII text are escaped and "&", "=", "/", "?" are kept
    Unreserved // letters, digits and "-._~" only
};

std::string percentEncode(std::string_view text, AllowedCharacters allowed);

// Decodes %XX sequences; a "%" not followed by two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text);
