/*
 * Finds the kit beside the running executable and makes sure the parts needed for making an
 * installer are there, stopping at the first one missing.
 */
#include "Maker/MakerKit.h"

#include "tools/Common/ToolProcess.h"

std::optional<MakerKit> MakerKit::find(std::string& problem)
{
    MakerKit kit{ToolProcess::executableDirectory()};
    std::error_code error;
    for (const auto& part :
         {kit.templateBundle() / "Contents/Info.plist", kit.makeRun(), kit.folder / "run-header.sh"}) {
        // With an empty folder the parts would be relative paths, looked up in the working
        // directory, so that case is refused too.
        if (kit.folder.empty() || !std::filesystem::is_regular_file(part, error)) {
            problem = "the maker's kit is incomplete: " + part.string() +
                      " is missing (make-installer runs from its kit's folder, with everything that came in it)";
            return std::nullopt;
        }
    }
    return kit;
}
