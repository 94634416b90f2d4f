#pragma once

#include "ProductInstaller/FrontEnd/PIQuestions.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The installer's command line:
//   ProductInstaller [--headless] [--reinstall | --launch] [--on-error=retry|direct|close]
//                    [--install-folder=DIR] [--help]
// The answers are for the terminal front end's dialogs; without them it asks on a terminal
// and otherwise takes the cautious answer.
struct CommandLineOptions {
    bool headless = false; // --headless: the terminal front end even with a display
    bool help = false;     // --help, -h
    // The answer to "installed already": Reinstall or Launch.
    std::optional<InstalledCopyAnswer> installedCopyAnswer;
    // The answer to the installation-error question.
    std::optional<FailureAnswer> errorAnswer;
    // The folder for the folder chooser (made when missing), as an absolute path.
    std::optional<std::filesystem::path> installFolder;
};

// The options, or a message saying what is wrong with the command line.
std::variant<CommandLineOptions, std::string> parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help: usage, options and exit statuses.
std::string usageText();
