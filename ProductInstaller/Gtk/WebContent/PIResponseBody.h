#pragma once

#include "ProductInstaller/Gtk/WebContent/BridgeJson.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// An answer from the installer to the page. Its status is decimal text ("200"), its session
// identifier the one of the request it answers, written as "sesssion_id".
class PIResponseBody {
public:
    PIResponseBody() = default;
    // 200, 403, 404 and 500 are kept, any other status becomes 500.
    PIResponseBody(long status, std::optional<std::string> action, std::optional<std::string> sessionID);
    // An answer read back: "status", "action", "session_id", "msg" and "result" (kept only
    // when it is an object).
    explicit PIResponseBody(const nlohmann::json& dictionary);

    // The status as it is sent: the decimal text of 200, 403, 404 or 500, else "500".
    static std::string convertStatusToInteger(long status);

    void setResult(std::optional<BridgeJson::Object> value) { result = std::move(value); }
    void setMsg(std::optional<std::string> value) { msg = std::move(value); }

    // The set fields under "status", "action", "sesssion_id", "msg" and "result", as indented
    // JSON text; none when that cannot be written.
    std::optional<std::string> jsonString() const;

    std::optional<std::string> status;
    std::optional<std::string> action;
    std::optional<std::string> sessionID;
    std::optional<std::string> msg;
    std::optional<BridgeJson::Object> result;
};
