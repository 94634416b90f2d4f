/*
 * Reads optional fields from JSON the page sends and writes optional fields into JSON meant for
 * it. A missing or wrongly typed field becomes nullopt on reading, and nullopt adds no key on
 * writing, so callers deal with one kind of absence.
 */
#include "ProductInstaller/Gtk/WebContent/BridgeJson.h"

#include "Support/Log.h"

namespace BridgeJson {

std::optional<std::string> stringValue(const nlohmann::json& dictionary, const char* key)
{
    // Unlike operator[], find adds no key, and it gives end() when the value is not an object at
    // all.
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<Object> objectValue(const nlohmann::json& dictionary, const char* key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_object()) {
        return std::nullopt;
    }
    return found->get<Object>();
}

void setIfPresent(nlohmann::json& dictionary, const char* key, const std::optional<std::string>& value)
{
    if (value) {
        dictionary[key] = *value;
    }
}

void setIfPresent(nlohmann::json& dictionary, const char* key, const std::optional<Object>& value)
{
    if (value) {
        dictionary[key] = *value;
    }
}

std::optional<std::string> prettyText(const nlohmann::json& value)
{
    try {
        // Two spaces per level; with ensure_ascii false, non-ASCII text stays as UTF-8.
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        SystemLog::write(error.what());
        return std::nullopt;
    }
}

} // namespace BridgeJson
