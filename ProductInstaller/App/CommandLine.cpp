/*
 * Turns the argument list into CommandLineOptions, or into one message about the first argument
 * that cannot be used, and builds the help text. Arguments are taken from left to right, each on
 * its own, and valueOf splits those of the form option=value. Nothing is printed or carried out
 * here; the caller acts on the result. The exit statuses in the help come from the table behind
 * installerExits.
 */
#include "ProductInstaller/App/CommandLine.h"

#include "ProductInstaller/App/ExitStatus.h"

#include <cstdio>

namespace {

// For "--on-error", the argument "--on-error=retry" gives "retry" and "--on-error=" gives an empty
// text, while a bare "--on-error" gives nothing. Callers can thus tell an empty value from a
// missing one.
std::optional<std::string> valueOf(const std::string& argument, const std::string& option)
{
    const std::string prefix = option + "=";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (argument.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    return argument.substr(prefix.size());
}

} // namespace

// Stops at the first problem. Help does not end the reading, so "--help" followed by an unknown
// option is still refused.
std::variant<CommandLineOptions, std::string> parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineOptions options;
    for (const auto& argument : arguments) {
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--reinstall" || argument == "--launch") {
            const auto answer =
                argument == "--reinstall" ? InstalledCopyAnswer::Reinstall : InstalledCopyAnswer::Launch;
            // Repeating the same option is harmless; only the opposite one is refused, in either
            // order.
            if (options.installedCopyAnswer && *options.installedCopyAnswer != answer) {
                return std::string("--reinstall and --launch exclude each other");
            }
            options.installedCopyAnswer = answer;
        } else if (auto value = valueOf(argument, "--on-error")) {
            // The last value wins: retry followed by close leaves Close. An empty value matches
            // none of the three and is refused with the message below.
            if (*value == "retry") {
                options.errorAnswer = FailureAnswer::TryAgain;
            } else if (*value == "direct") {
                options.errorAnswer = FailureAnswer::DirectDownload;
            } else if (*value == "close") {
                options.errorAnswer = FailureAnswer::Close;
            } else {
                return "--on-error takes retry, direct or close, not \"" + *value + "\"";
            }
        } else if (auto folder = valueOf(argument, "--install-folder")) {
            // Refused here, since an empty path names no folder.
            if (folder->empty()) {
                return std::string("--install-folder needs a folder: --install-folder=DIR");
            }
            std::error_code error;
            // A relative folder is resolved against the current directory at this moment: "apps"
            // given in /home/u becomes /home/u/apps. The folder need not exist. With the error
            // code, a failure becomes a message and not an exception.
            options.installFolder = std::filesystem::absolute(*folder, error);
            if (error) {
                return "--install-folder: " + error.message();
            }
        } else if (argument == "--install-folder" || argument == "--on-error") {
            // Only the bare option gets here, as the forms with "=" were taken above. The message
            // spells out the form to use.
            return argument + " needs a value: " + argument +
                   (argument == "--on-error" ? "=retry|direct|close" : "=DIR");
        } else {
            return "unknown option \"" + argument + "\"";
        }
    }
    return options;
}

std::string usageText()
{
    std::string text = "Usage: ProductInstaller [--headless] [--reinstall | --launch] [--on-error=retry|direct|close]\n"
                       "                        [--install-folder=DIR]\n"
                       "\n"
                       "Downloads the product's package, installs the product into the applications folder and\n"
                       "starts it. With --headless, or when there is no display, the installer runs in the\n"
                       "terminal: it starts at once, shows its progress and answers its questions from the\n"
                       "options below; without them it asks when it runs on a terminal and otherwise takes the\n"
                       "cautious answer (keep an installed copy, give up after an error, no other folder).\n"
                       "\n"
                       "Options:\n"
                       "  --headless              run in the terminal even when there is a display\n"
                       "  --reinstall             an installed copy is found: install over it (once it has quit;\n"
                       "                          the installer asks again every second, for up to a minute)\n"
                       "  --launch                an installed copy is found: start it instead of installing\n"
                       "  --on-error=retry        after a failure: download again (up to 3 times), then give up\n"
                       "  --on-error=direct       after a failure: open the package address in the browser\n"
                       "  --on-error=close        after a failure: give up\n"
                       "  --install-folder=DIR    when the applications folder cannot be used: install into DIR\n"
                       "                          (made when missing)\n"
                       "  -h, --help              show this text\n"
                       "\n"
                       "Exit status:\n";
    // Read from the table, so a status added there shows up in the help by itself.
    for (const auto& exit : installerExits()) {
        // Holds 159 characters and the closing zero. Six go to the indent and number and one to
        // the line break, so a meaning may have up to 152; a longer one would be cut and lose its
        // line break.
        char line[160];
        // Pads the number to three places, so the meanings line up after 3 as after 10.
        std::snprintf(line, sizeof line, "  %-3d %s\n", exit.status, exit.meaning);
        text += line;
    }
    return text;
}
