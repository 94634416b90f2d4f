#pragma once

#include <optional>
#include <string>
#include <string_view>

// Operations on texts: dotted versions and base64.

// Compares two dotted version texts, component by component as integers, a missing component
// reading as 0. The sign is reversed from the usual ordering: 1 when a is older than b, -1
// when a is newer, 0 when equal. A missing text has no components.
int compare(const std::optional<std::string>& a, const std::optional<std::string>& b);

// `compare` with the receiver as a.
int compareVersion(const std::optional<std::string>& receiver, const std::optional<std::string>& other);

// Whether the text is base64: not empty, a length (in UTF-16 units) that is a multiple of 4,
// only the base64 alphabet with at most two closing "=", and strict decoding succeeds.
bool isBase64String(std::string_view text);

// The base64 text of the text's UTF-8 bytes.
std::string toBase64String(std::string_view text);

// The text whose UTF-8 bytes the receiver encodes; none when it is no base64 or the bytes
// are no UTF-8.
std::optional<std::string> fromBase64String(std::string_view text);
