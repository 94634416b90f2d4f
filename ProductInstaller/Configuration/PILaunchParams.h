#pragma once

#include "Support/Bundle.h"

#include <optional>
#include <string>

// The launch parameter handed to the installed product: "rxapplaunch://" and the base64 of a
// JSON client-actions text that sends the product to the configured scene.
struct PILaunchParams {
    // None when no scene code is configured.
    static std::optional<std::string> jsonString(const Bundle& bundle);

    // {"client_actions":[{"action":"goto","data":{},"id":<scene>,"module":"global"}]}
    static std::string clientActionsJson(const std::string& sceneCode);
};
