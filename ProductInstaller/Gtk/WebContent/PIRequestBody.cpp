/*
 * Turns page messages into requests and the installer's own requests into JSON text. Incoming
 * fields are empty when missing or of the wrong type, so callers must test each before use.
 * Outgoing requests get their mode text, version and a new session identifier on construction, and
 * jsonString writes the fields that are set.
 */
#include "ProductInstaller/Gtk/WebContent/PIRequestBody.h"

#include <random>

PIRequestBody::PIRequestBody(const nlohmann::json& dictionary)
    : mode(BridgeJson::stringValue(dictionary, "mode")), action(BridgeJson::stringValue(dictionary, "action")),
      sessionID(BridgeJson::stringValue(dictionary, "session_id")),
      version(BridgeJson::stringValue(dictionary, "version")), params(BridgeJson::objectValue(dictionary, "params"))
{
}

PIRequestBody::PIRequestBody(long requestMode, std::string requestAction,
                             std::optional<BridgeJson::Object> requestParams)
    : mode(convertModeToString(requestMode)), action(std::move(requestAction)), sessionID(generateSessionID()),
      version("1.0"), params(std::move(requestParams))
{
}

std::string PIRequestBody::generateSessionID()
{
    const std::time_t now = std::time(nullptr);
    std::tm localDate{};
    localtime_r(&now, &localDate);
    std::random_device randomness;
    std::uniform_int_distribution<std::uint32_t> draw;
    return sessionIDFor(localDate, draw(randomness));
}

std::string PIRequestBody::sessionIDFor(const std::tm& localDate, std::uint32_t random)
{
    // tm_year counts from 1900 and tm_mon from 0: year 124, month 2, day 5, time 7:08:09 and
    // random 42 give "2024" "3" "5" "7" "8" "9" "42", so "20243578942". Without padding the parts
    // cannot be told apart again: 11 January and 1 November both give "111".
    return std::to_string(localDate.tm_year + 1900) + std::to_string(localDate.tm_mon + 1) +
           std::to_string(localDate.tm_mday) + std::to_string(localDate.tm_hour) + std::to_string(localDate.tm_min) +
           std::to_string(localDate.tm_sec) + std::to_string(random);
}

std::optional<std::string> PIRequestBody::convertModeToString(long mode)
{
    switch (mode) {
    case modeAppToH5:
    case modeAppToH5Answered:
        return "app_to_h5";
    case modeAppNoResponse:
        return "app_no_resp";
    // A mode such as 7 leaves the field empty, and jsonString then writes no "mode" key.
    default:
        return std::nullopt;
    }
}

std::optional<std::string> PIRequestBody::jsonString() const
{
    nlohmann::json body = nlohmann::json::object();
    BridgeJson::setIfPresent(body, "mode", mode);
    BridgeJson::setIfPresent(body, "action", action);
    BridgeJson::setIfPresent(body, "sesssion_id", sessionID);
    BridgeJson::setIfPresent(body, "version", version);
    BridgeJson::setIfPresent(body, "params", params);
    return BridgeJson::prettyText(body);
}
