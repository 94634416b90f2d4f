#pragma once

#include "ProductInstaller/Gtk/WebContent/BridgeJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// A request, from the page to the installer or from the installer to the page.
//
// Read from a page's message, the session identifier is "session_id"; written for the page it
// is "sesssion_id" (three s): the page sends the one and receives the other.
class PIRequestBody {
public:
    // Modes of the installer's own requests.
    static constexpr long modeAppToH5 = 0;
    static constexpr long modeAppToH5Answered = 1;
    static constexpr long modeAppNoResponse = 2;

    PIRequestBody() = default;
    // A request read from a page's message: "mode", "action", "session_id", "version" and
    // "params" (kept only when it is an object).
    explicit PIRequestBody(const nlohmann::json& dictionary);
    // An outgoing request: the mode's text, version "1.0" and a new session identifier.
    PIRequestBody(long mode, std::string action, std::optional<BridgeJson::Object> params);

    // The current date's year, month, day, hour, minute and second (user's calendar and time
    // zone) and a random unsigned 32-bit number, as decimal text without separators or
    // leading zeros.
    static std::string generateSessionID();
    static std::string sessionIDFor(const std::tm& localDate, std::uint32_t random);

    // 0 and 1 give "app_to_h5", 2 gives "app_no_resp", anything else none.
    static std::optional<std::string> convertModeToString(long mode);

    // The set fields under "mode", "action", "sesssion_id", "version" and "params", as
    // indented JSON text; none when that cannot be written.
    std::optional<std::string> jsonString() const;

    std::optional<std::string> mode;
    std::optional<std::string> action;
    std::optional<std::string> sessionID;
    std::optional<std::string> version;
    std::optional<BridgeJson::Object> params;
};
