#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Reading and writing the JSON bodies the installer and the page exchange.
namespace BridgeJson {

using Object = nlohmann::json::object_t;

// The text stored under the key; none when the key is missing or holds no text.
std::optional<std::string> stringValue(const nlohmann::json& dictionary, const char* key);
// The object stored under the key; none when the key is missing or holds anything else.
std::optional<Object> objectValue(const nlohmann::json& dictionary, const char* key);

// Stores the value under the key when there is one.
void setIfPresent(nlohmann::json& dictionary, const char* key, const std::optional<std::string>& value);
void setIfPresent(nlohmann::json& dictionary, const char* key, const std::optional<Object>& value);

// Multi-line, indented JSON text; none (after one log line with the reason) when the value
// cannot be written, a text that is no valid UTF-8 for one.
std::optional<std::string> prettyText(const nlohmann::json& value);

} // namespace BridgeJson
