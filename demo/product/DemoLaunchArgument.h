#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the demo product makes of the arguments it was started with: the installer hands it
// one argument, the launch parameter "rxapplaunch://" followed by the base64 of a JSON text
// of client actions, or a text taken from the clipboard.
struct DemoLaunchArgument {
    enum class Kind {
        LaunchParameter, // "rxapplaunch://" with base64 of JSON: `json` holds it, indented
        BrokenParameter, // "rxapplaunch://" with something else: `problem` says what
        Text,            // any other argument, shown as it is
    };
    std::string argument;
    Kind kind = Kind::Text;
    std::string json;
    std::string problem;
};

DemoLaunchArgument readLaunchArgument(std::string_view argument);

// One line that says what the product was started with ("Demo started without an
// argument", "Demo started with launch parameter {…}", …).
std::string describeLaunch(const std::vector<std::string>& arguments);
