/*
 * Resolves both paths to their real locations and compares them component by component.
 */
#include "Support/PathContainment.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

bool liesWithin(const fs::path& item, const fs::path& folder)
{
    std::error_code error;
    const fs::path real = fs::canonical(item, error);
    const fs::path root = error ? fs::path() : fs::canonical(folder, error);
    if (error) {
        return false;
    }
    // For the folder /a/b, /a/b/c matches to the end of root, while /a/bc already differs at the
    // second name.
    return std::mismatch(root.begin(), root.end(), real.begin(), real.end()).first == root.end();
}
