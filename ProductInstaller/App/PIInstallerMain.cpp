// The installer's program: reads the command line and starts a front end, the window when
// there is a display and the window's libraries are installed, else the terminal one, saying
// in one line why. Loaded and called by the process entry (App/main.cpp).

#include "ProductInstaller/App/CommandLine.h"
#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/App/PIModules.h"
#include "ProductInstaller/Terminal/TerminalInstaller.h"
#include "Support/Bundle.h"
#include "Support/ModuleLoading.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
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

// Runs the installer with its window: the status it ended with, or the reason why there is no
// window.
std::variant<int, std::string> runWithWindow(const Bundle& bundle)
{
    const auto module = bundle.contentsPath() / "PlugIns" / PIModules::windowFile;
    const LoadedModule window = loadModule(module, bundle.contentsPath() / "Frameworks");
    if (!window) {
        if (!window.missingLibrary.empty()) {
            return "the window needs " + window.missingLibrary + ", which is not installed";
        }
        return "the window cannot be loaded (" + window.problem + ")";
    }
    auto run = reinterpret_cast<PIModules::WindowEntry>(moduleEntry(window, PIModules::windowEntry));
    if (run == nullptr) {
        return "the window cannot be loaded (" + module.string() + " has no entry)";
    }
    const int status = run();
    if (status == PIModules::windowCannotOpen) {
        return "no window can be opened on the display";
    }
    return status;
}

int run(int argc, char** argv)
{
    auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "ProductInstaller: %s\nTry \"ProductInstaller --help\".\n", problem->c_str());
        return badCommandLineStatus;
    }
    const auto& options = std::get<CommandLineOptions>(parsed);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    const Bundle& bundle = Bundle::main();
    if (bundle.isEmpty()) {
        std::fprintf(stderr, "%s\n", notInABundleMessage);
        return notInABundleStatus;
    }

    // The front end: the terminal one with --headless, else the window when it can be had.
    if (!options.headless) {
        std::string reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        if (hasDisplay()) {
            auto windowRun = runWithWindow(bundle);
            if (const int* status = std::get_if<int>(&windowRun)) {
                return *status;
            }
            reason = std::get<std::string>(windowRun);
        }
        std::fprintf(stderr, "ProductInstaller: %s: the installer runs in the terminal\n", reason.c_str());
    }
    return runTerminalInstaller(options);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int PIInstallerMain(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ProductInstaller: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "ProductInstaller: an unexpected failure\n");
    }
    return 1;
}
