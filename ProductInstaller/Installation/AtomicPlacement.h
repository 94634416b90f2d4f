#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// Putting an application into its folder all at once. The copy is made under a hidden name
// of its own in the destination folder (".Demo.app.partial-Xa81Qz") and then renamed into
// place, so that the final name only ever holds a whole bundle: a kill, a power cut or a
// logout during the copy leaves an unfinished copy under the hidden name, never a broken
// application under the real one. A copy that replaces another trades places with it in one
// rename; the old bundle then goes under the hidden name. Unfinished copies are recognised by
// that name and removed by the next run.
namespace AtomicPlacement {

// A hidden name in the destination's folder for a copy on its way to `destination`, not
// taken yet.
std::filesystem::path unfinishedCopyPath(const std::filesystem::path& destination);
// Whether a file name is that of an unfinished copy.
bool isUnfinishedCopyName(const std::string& name);

// Copies the bundle `source` to `destination` with the user's own rights. With `replace`
// false nothing may stand at the destination (a bundle that appeared meanwhile is left alone
// and the copy fails); with `replace` true the bundle there is replaced by the copy. On
// failure the destination is as it was and the unfinished copy is gone.
std::error_code placeCopy(const std::filesystem::path& source, const std::filesystem::path& destination, bool replace);

// Moves the bundle `source` (a folder of this installer's own, such as what it unpacked) to
// `destination` by renaming it, when both are on one file system: no byte is copied. What
// arrives is what a copy would make: set-user-ID, set-group-ID and sticky bits are taken off
// first; a bundle holding anything but files, folders and links, or a file with another
// name elsewhere (a hard link), is not moved. `replace` as for placeCopy; a bundle replaced
// ends up at `source`'s path. Errors: cross_device_link or not_supported when the bundle
// cannot be moved (it is then as it was, and a copy will do), or why the rename failed.
std::error_code moveIntoPlace(const std::filesystem::path& source, const std::filesystem::path& destination,
                              bool replace);

// Removes the unfinished copies of the folder that this user may remove and that no copy
// under way holds (every copy holds a lock on its folder while it is made). How many went.
int removeUnfinishedCopies(const std::filesystem::path& folder);

} // namespace AtomicPlacement
