// ditto -V -x -k --sequesterRsrc --rsrc ZIP DEST
//
// Extracts a zip archive into DEST (created when missing), keeping permission bits and
// symbolic links. -V lists each entry on standard error. Resource-fork options are accepted
// and have nothing to do here; the __MACOSX folder of resource forks is not written. A file
// that is no zip, and a full disk, end with their own exit statuses (Support/ToolExitStatus.h).

#include "tools/Common/ArchiveExtraction.h"
#include "tools/Common/ToolProcess.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* tool = "ditto";

int usage()
{
    return ToolProcess::fail(tool, "usage: ditto [-V] -x -k [--sequesterRsrc] [--rsrc] ZIP DEST");
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    bool verbose = false;
    bool extract = false;
    bool zip = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!operands.empty() || argument.empty() || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "-V") {
            verbose = true;
        } else if (argument == "-x") {
            extract = true;
        } else if (argument == "-k") {
            zip = true;
        } else if (argument == "--sequesterRsrc" || argument == "--rsrc" || argument == "--norsrc" ||
                   argument == "--noqtn") {
            // Resource forks and quarantine information do not exist on this system.
        } else if (argument == "--") {
            for (++i; i < argc; ++i) {
                operands.emplace_back(argv[i]);
            }
        } else {
            return ToolProcess::fail(tool, "unknown option " + argument);
        }
    }
    if (!extract || !zip || operands.size() != 2) {
        return usage();
    }
    const std::filesystem::path archive = operands[0];
    const std::filesystem::path destination = operands[1];

    std::error_code error;
    if (!std::filesystem::is_regular_file(archive, error)) {
        return ToolProcess::fail(tool, archive.string() + ": no such archive");
    }
    std::filesystem::create_directories(destination, error);
    if (error || !std::filesystem::is_directory(destination, error)) {
        return ToolProcess::fail(tool, destination.string() + ": cannot create the destination folder");
    }
    ExtractionOptions options;
    // Archives made on the original platform keep resource forks and extended attributes in
    // AppleDouble files under __MACOSX; they have no counterpart here, so ditto leaves them
    // out as it does when it restores them there.
    options.skip = [](const std::string& path) { return path == "__MACOSX" || path.starts_with("__MACOSX/"); };
    if (verbose) {
        options.onEntry = [](const std::string& path) { ToolProcess::printError("copying " + path); };
    }
    if (auto failure = extractArchive(archive, ArchiveFormat::Zip, destination, options); failure.failed()) {
        return ToolProcess::fail(tool, failure.message, failure.exitStatus);
    }
    return 0;
}
