#pragma once

#include <link.h>

#include <string>
#include <vector>

// The paths of the shared objects this process holds (for the probe programs that say where
// their libraries came from).
inline std::vector<std::string> loadedObjectPaths()
{
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            }
            return 0;
        },
        &paths);
    return paths;
}
