#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fardel {

// The library's folders.
namespace Folders {

// The bundle identifier of the application the library runs in. A process that lies in no
// bundle (a command-line tool, a test) uses its executable's file name instead, so that every
// program keeps its cache records apart; "Fardel" when even that is unknown.
std::string mainBundleIdentifier();

// The system temporary folder ($TMPDIR, else /tmp): where finished files are delivered.
std::filesystem::path systemTemporaryDirectory();

// temporary folder / bundle identifier / "Fardel", created when missing; none (and a log line)
// when it cannot be created.
std::optional<std::filesystem::path> temporaryDirectory();

// application-support folder / bundle identifier / "Fardel", created when nothing is there;
// none (and a log line) when it cannot be created.
std::optional<std::filesystem::path> applicationSupportDirectory();

// Flushes the folder's entries to disk (a file created or renamed in it survives a power loss);
// false when that failed.
bool syncFolder(const std::filesystem::path& folder);

// Whether the process may create and remove entries in the folder.
bool isWritableDirectory(const std::filesystem::path& folder);

// Moves a finished file to a name that nothing else holds in the folder: the name, else
// "stem (1).ext", "stem (2).ext", … A rename when both lie on one file system, else a copy.
// Never replaces a file that appears under the chosen name meanwhile. Returns the new path,
// or the system error number.
struct MoveResult {
    std::optional<std::filesystem::path> path;
    int systemError = 0;
};
MoveResult moveToUniqueName(const std::filesystem::path& source, const std::string& name,
                            const std::filesystem::path& folder);

} // namespace Folders

} // namespace fardel
