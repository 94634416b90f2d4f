#pragma once

#include <cstddef>
#include <string_view>

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The length of valid UTF-8 text in UTF-16 code units (characters beyond U+FFFF count two).
std::size_t utf16Length(std::string_view text);

// The longest beginning of the text that has at most `limit` bytes and does not end inside a
// UTF-8 sequence (a name cut to fit a length limit stays well-formed).
std::string_view utf8Prefix(std::string_view text, std::size_t limit);
