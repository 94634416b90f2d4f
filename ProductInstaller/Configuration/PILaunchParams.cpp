#include "ProductInstaller/Configuration/PILaunchParams.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Configuration/StringExtensions.h"

#include <nlohmann/json.hpp>

std::string PILaunchParams::clientActionsJson(const std::string& sceneCode)
{
    // An ordered writer keeps the members in the order the product reads them, and escapes
    // the scene code, so that any code gives valid JSON.
    nlohmann::ordered_json action;
    action["action"] = "goto";
    action["data"] = nlohmann::ordered_json::object();
    action["id"] = sceneCode;
    action["module"] = "global";
    nlohmann::ordered_json root;
    root["client_actions"] = nlohmann::ordered_json::array({action});
    return root.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> PILaunchParams::jsonString(const Bundle& bundle)
{
    auto sceneCode = launchSceneCode(bundle);
    if (!sceneCode || sceneCode->empty()) {
        return std::nullopt;
    }
    return "rxapplaunch://" + toBase64String(clientActionsJson(*sceneCode));
}
