/*
 * Builds the installer's answers and writes them as JSON text. A numeric status is reduced to the
 * known codes on construction, while one read from JSON is kept as it stands. Message and result
 * are set afterwards, and jsonString leaves out what is still empty.
 */
#include "ProductInstaller/Gtk/WebContent/PIResponseBody.h"

PIResponseBody::PIResponseBody(long responseStatus, std::optional<std::string> responseAction,
                               std::optional<std::string> responseSessionID)
    : status(convertStatusToInteger(responseStatus)), action(std::move(responseAction)),
      sessionID(std::move(responseSessionID))
{
}

PIResponseBody::PIResponseBody(const nlohmann::json& dictionary)
    : status(BridgeJson::stringValue(dictionary, "status")), action(BridgeJson::stringValue(dictionary, "action")),
      sessionID(BridgeJson::stringValue(dictionary, "session_id")), msg(BridgeJson::stringValue(dictionary, "msg")),
      result(BridgeJson::objectValue(dictionary, "result"))
{
}

std::string PIResponseBody::convertStatusToInteger(long status)
{
    switch (status) {
    case 200:
    case 403:
    case 404:
    case 500:
        return std::to_string(status);
    // 404 gives "404", but 201 or -1 gives "500".
    default:
        return "500";
    }
}

std::optional<std::string> PIResponseBody::jsonString() const
{
    // Starting from an object makes an answer with no field set come out as {} and not as null.
    nlohmann::json body = nlohmann::json::object();
    BridgeJson::setIfPresent(body, "status", status);
    BridgeJson::setIfPresent(body, "action", action);
    BridgeJson::setIfPresent(body, "sesssion_id", sessionID);
    BridgeJson::setIfPresent(body, "msg", msg);
    BridgeJson::setIfPresent(body, "result", result);
    return BridgeJson::prettyText(body);
}
