#pragma once

#include "Maker/MakerSettings.h"

#include <optional>
#include <string>
#include <vector>

// The command line of make-installer:
//
//   make-installer --generate-key SECRETFILE PUBLICFILE
//   make-installer --sign SECRETFILE APP
//   make-installer --output FILE.run [--config FILE] [--trust PUBLICFILE]... [--set KEY=VALUE]...
//                  [--picture NAME=FILE]...
//   make-installer --help
struct MakerCommand {
    enum class Kind { Help, GenerateKey, Sign, Make };
    Kind kind = Kind::Help;
    std::vector<std::string> operands; // --generate-key: the two key files; --sign: the key file and APP
    std::string output;                // --output
    std::optional<std::string> config; // --config
    MakerSettings settings;            // --set, --picture, --trust (laid over the configuration file's)
    std::string problem;               // empty when the command line was understood
};

MakerCommand parseMakerCommandLine(const std::vector<std::string>& arguments);
