/*
 * Sorts a start argument into plain text, a readable launch parameter or a broken one, by
 * stripping the scheme, decoding base64 and parsing JSON in turn. describeLaunch runs each
 * argument through readLaunchArgument and joins the results into one line.
 */
#include "demo/product/DemoLaunchArgument.h"

#include "Support/Base64.h"

#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view scheme = "rxapplaunch://";

} // namespace

DemoLaunchArgument readLaunchArgument(std::string_view argument)
{
    DemoLaunchArgument result;
    result.argument = std::string(argument);
    if (!argument.starts_with(scheme)) {
        return result;
    }
    // Set ahead of the decoding, so that both early returns already carry the right kind; only a
    // full success changes it.
    result.kind = DemoLaunchArgument::Kind::BrokenParameter;
    auto bytes = base64Decode(argument.substr(scheme.size()));
    if (!bytes) {
        result.problem = "not base64";
        return result;
    }
    auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (json.is_discarded()) {
        result.problem = "not JSON";
        return result;
    }
    result.kind = DemoLaunchArgument::Kind::LaunchParameter;
    result.json = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return result;
}

std::string describeLaunch(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return "Demo started without an argument";
    }
    std::string line = "Demo started with";
    for (size_t i = 0; i < arguments.size(); ++i) {
        auto read = readLaunchArgument(arguments[i]);
        line += i == 0 ? " " : "; ";
        switch (read.kind) {
        case DemoLaunchArgument::Kind::LaunchParameter: {
            // The stored JSON is indented over several lines, so it is parsed again and written
            // compactly to keep the description on one line.
            auto compact =
                nlohmann::json::parse(read.json).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            line += "launch parameter " + compact;
            break;
        }
        case DemoLaunchArgument::Kind::BrokenParameter:
            line += "a launch parameter that is " + read.problem + ": " + read.argument;
            break;
        case DemoLaunchArgument::Kind::Text:
            // Writing the text as a JSON string quotes it and escapes line breaks. Invalid UTF-8
            // is replaced, where the default handler would throw.
            line +=
                "text " + nlohmann::json(read.argument).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            break;
        }
    }
    return line;
}
