/*
 * Reads the arguments, without the program's name, into a MakerCommand. The first argument picks
 * help, key generation or signing; anything else is taken as making an installer and read as pairs
 * of option and value. The first mistake ends the parsing. Whether key and picture names exist is
 * not checked here.
 */
#include "Maker/MakerCommandLine.h"

#include <set>

namespace {

// "NAME=VALUE" into its two parts; none without "=" or without a name.
std::optional<std::pair<std::string, std::string>> assignment(const std::string& text)
{
    // The first "=" splits, so a value may hold more of them: "A=b=c" gives "A" and "b=c". "A="
    // gives an empty value, which is how a channel is switched off.
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, equals), text.substr(equals + 1)};
}

// Starts from a fresh command, so nothing parsed so far leaks out. Its kind is still Help, so
// problem has to be looked at before kind.
MakerCommand refused(std::string problem)
{
    MakerCommand command;
    command.problem = std::move(problem);
    return command;
}

} // namespace

MakerCommand parseMakerCommandLine(const std::vector<std::string>& arguments)
{
    MakerCommand command;
    if (arguments.empty() || arguments[0] == "--help") {
        return arguments.size() <= 1 ? command : refused("--help takes nothing more");
    }
    if (arguments[0] == "--generate-key" || arguments[0] == "--sign") {
        if (arguments.size() != 3) {
            return refused(arguments[0] + " takes two files (make-installer --help)");
        }
        command.kind = arguments[0] == "--generate-key" ? MakerCommand::Kind::GenerateKey : MakerCommand::Kind::Sign;
        command.operands = {arguments[1], arguments[2]};
        return command;
    }

    command.kind = MakerCommand::Kind::Make;
    std::set<std::string> keysGiven;
    std::set<std::string> picturesGiven;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option != "--output" && option != "--config" && option != "--trust" && option != "--set" &&
            option != "--picture") {
            return refused("\"" + option + "\" is no option of make-installer (make-installer --help)");
        }
        if (i + 1 == arguments.size()) {
            return refused(option + " needs a value");
        }
        // Takes the next argument whatever it looks like, even one beginning with "--", and moves
        // i past it.
        const std::string& value = arguments[++i];
        if (option == "--output" || option == "--config") {
            // An empty output can stand for "not given yet" because an empty value is refused
            // right below.
            const bool given = option == "--output" ? !command.output.empty() : command.config.has_value();
            if (given || value.empty()) {
                return refused(option + " is given once, with a file");
            }
            (option == "--output" ? command.output : command.config.emplace()) = value;
        } else if (option == "--trust") {
            command.settings.trust.push_back({"", value, option});
        } else if (auto parts = assignment(value)) {
            // Keys and pictures have separate sets, so a name used with --set does not block the
            // same name with --picture.
            auto& given = option == "--set" ? keysGiven : picturesGiven;
            const bool repeatable = option == "--picture" && parts->first == "Carousel";
            if (!repeatable && !given.insert(parts->first).second) {
                return refused(parts->first + " is given twice");
            }
            auto& entries = option == "--set" ? command.settings.keys : command.settings.pictures;
            entries.push_back({parts->first, parts->second, option});
        } else {
            return refused(option + " takes NAME=VALUE, not \"" + value + "\"");
        }
    }
    if (command.output.empty()) {
        return refused("--output FILE.run is missing: where should the installer go?");
    }
    return command;
}
