// Statpost: posts the install report that the installer hands over as it exits.
//
//   Statpost <report text> <client identifier>
//
// Exit status 1 for a bad command line (nothing is sent), else 0 once the request has
// completed, whatever its outcome.

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "Statpost/Statpost.h"
#include "Support/Bundle.h"
#include "Support/HttpClient.h"

#include <filesystem>
#include <system_error>

namespace {

// The installer bundle this tool lies in: <bundle>/Contents/Resources/Statpost.
Bundle enclosingBundle()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto resources = executable.parent_path();
        auto contents = resources.parent_path();
        if (resources.filename() == "Resources" && contents.filename() == "Contents") {
            if (auto bundle = Bundle::open(contents.parent_path())) {
                return *bundle;
            }
        }
    }
    return Bundle();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const Bundle bundle = enclosingBundle();
    auto base = reportBaseURL(bundle);
    auto request = statpostRequest(arguments, base ? base->absoluteString() : std::string(), trustedCAFile(bundle));
    if (!request) {
        return 1;
    }
    // Transport errors and error statuses are not reported anywhere.
    performHttpRequest(*request);
    return 0;
}
