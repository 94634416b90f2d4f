/*
 * Reads the configuration file line by line into the same MakerSettings the command line fills,
 * with "FILE:LINE" as the origin of each entry. Bad lines are reported and skipped, so one run
 * shows them together. File names are resolved against the file's folder here, since later steps
 * no longer know where an entry came from.
 */
#include "Maker/MakerConfigFile.h"

#include "Maker/InstallerKeys.h"
#include "Support/AtomicFile.h"

#include <set>
#include <sstream>

namespace {

// Also strips "\r", which getline() leaves at the end of lines from a file with Windows line ends.
// Text of blanks alone gives an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

MakerConfigFile readMakerConfigFile(const std::filesystem::path& file)
{
    MakerConfigFile config;
    auto text = readWholeFile(file);
    if (!text) {
        config.problems.push_back(file.string() + ": cannot read the configuration file");
        return config;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(file, error).parent_path();
    // An empty path stays empty, as joining it would yield the folder itself and "Carousel ="
    // would no longer mean none. An absolute path replaces the folder when joined.
    auto relative = [&](const std::string& path) { return path.empty() ? path : (folder / path).string(); };

    // Lines before the first heading count as settings.
    enum class Section { Settings, Pictures } section = Section::Settings;
    std::set<std::string> keysGiven;
    std::set<std::string> picturesGiven;
    std::istringstream lines(*text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string origin = file.string() + ":" + std::to_string(number);
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#') {
            continue;
        }
        if (content == "[settings]" || content == "[pictures]") {
            section = content == "[settings]" ? Section::Settings : Section::Pictures;
            continue;
        }
        const auto equals = content.find('=');
        const std::string name = equals == std::string::npos ? std::string() : trimmed(content.substr(0, equals));
        // The bracket test catches a mistyped heading that contains "=", such as "[x] = 1", which
        // would otherwise pass as a key.
        if (name.empty() || name.front() == '[') {
            config.problems.push_back(origin + ": \"" + content +
                                      "\" is neither NAME = VALUE, a comment, [settings] nor [pictures]");
            continue;
        }
        const std::string value = trimmed(content.substr(equals + 1));
        if (section == Section::Pictures) {
            if (name != "Carousel" && !picturesGiven.insert(name).second) {
                config.problems.push_back(origin + ": the picture " + name + " is given twice");
                continue;
            }
            // In this section "trust" is a picture name like others; it means a key file only
            // under the settings.
            config.settings.pictures.push_back({name, relative(value), origin});
        } else if (name == "trust") {
            // Comes before the repeat test below, because trust may stand on several lines.
            config.settings.trust.push_back({"", relative(value), origin});
        } else if (!keysGiven.insert(name).second) {
            config.problems.push_back(origin + ": " + name + " is given twice");
        } else {
            config.settings.keys.push_back({name, InstallerKeys::namesFile(name) ? relative(value) : value, origin});
        }
    }
    return config;
}
