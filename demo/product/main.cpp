// Demo: the product the demo installer installs. It shows what it was started with: as one line
// on standard output, and in a small window when there is a display and the desktop's GTK 4 is
// installed (its window is a module of the bundle, see DemoWindow.h; without it Demo says why).
//
// DEMO_ARGV_FILE=PATH  also writes its arguments to PATH, as a JSON array of texts.
// DEMO_CLOSE_WHEN_SHOWN=1  closes the window as soon as it has been shown (for checks under
//                          a virtual display).

#include "Support/AtomicFile.h"
#include "Support/ModuleLoading.h"
#include "demo/product/DemoLaunchArgument.h"
#include "demo/product/DemoWindow.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

bool hasDisplay()
{
    return environmentFlag("DISPLAY") || environmentFlag("WAYLAND_DISPLAY");
}

// The window's text about each argument.
std::string argumentDetails(const std::vector<std::string>& arguments)
{
    std::string details;
    for (const auto& argument : arguments) {
        auto read = readLaunchArgument(argument);
        if (!details.empty()) {
            details += "\n\n";
        }
        switch (read.kind) {
        case DemoLaunchArgument::Kind::LaunchParameter:
            details += "Launch parameter:\n" + read.json;
            break;
        case DemoLaunchArgument::Kind::BrokenParameter:
            details += "Launch parameter (" + read.problem + "):\n" + read.argument;
            break;
        case DemoLaunchArgument::Kind::Text:
            details += "Text:\n" + read.argument;
            break;
        }
    }
    return details;
}

// Shows the window from the bundle's module: the exit status, or why there is no window.
std::variant<int, std::string> showWindow(const std::vector<std::string>& arguments)
{
    std::error_code error;
    const fs::path contents = fs::read_symlink("/proc/self/exe", error).parent_path().parent_path();
    const LoadedModule module = loadModule(contents / "PlugIns" / demoWindowFile, contents / "Frameworks");
    if (!module) {
        return module.missingLibrary.empty() ? module.problem : module.missingLibrary + " is not installed";
    }
    auto show = reinterpret_cast<DemoWindowEntry>(moduleEntry(module, demoWindowEntry));
    if (show == nullptr) {
        return std::string("the window module has no entry");
    }
    const std::string summary = arguments.empty() ? "Started without an argument." : "Started with:";
    const int status =
        show(summary.c_str(), argumentDetails(arguments).c_str(), environmentFlag("DEMO_CLOSE_WHEN_SHOWN"));
    if (status == demoWindowCannotOpen) {
        return std::string("the display cannot be opened");
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const char* file = std::getenv("DEMO_ARGV_FILE"); file != nullptr && file[0] != '\0') {
        const std::string list =
            nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (auto failure = writeFileAtomically(file, list + "\n"); !failure.empty()) {
            std::cerr << "Demo: cannot write " << file << ": " << failure << "\n";
        }
    }
    std::cout << describeLaunch(arguments) << std::endl;
    if (!hasDisplay()) {
        return 0;
    }
    auto shown = showWindow(arguments);
    if (const auto* reason = std::get_if<std::string>(&shown)) {
        std::cerr << "Demo: no window: " << *reason << "\n";
        return 0;
    }
    return std::get<int>(shown);
}
