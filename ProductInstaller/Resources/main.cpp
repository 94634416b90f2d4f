// The installer's process entry: reads the command line and starts a front end.

#include "ProductInstaller/Gtk/PIGtkInstaller.h"
#include "ProductInstaller/Headless/HeadlessExitStatus.h"
#include "ProductInstaller/Headless/HeadlessInstaller.h"
#include "ProductInstaller/Headless/HeadlessOptions.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

bool hasDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "ProductInstaller: %s\nTry \"ProductInstaller --help\".\n", problem->c_str());
        return badCommandLineStatus;
    }
    const auto& options = std::get<HeadlessOptions>(parsed);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }

    // The front end: the terminal one with --headless or without a display, else the window.
    const bool headless = options.headless || !hasDisplay();
    if (!headless)
        return runGtkInstaller();
    return runHeadlessInstaller(options);
}
