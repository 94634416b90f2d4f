#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648 alphabet with "+" and "/"), with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

// Strict decoding: a length that is a multiple of 4, only the alphabet, at most two "=" and
// only at the end, no white space. None for anything else.
std::optional<std::string> base64Decode(std::string_view text);
