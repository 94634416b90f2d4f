/*
 * Stores texts as numbered files and JSON values as lines of one file, each object holding its own
 * mutex so that calls from several threads neither share a number nor mix their lines.
 */
#include "demo/services/StoredBodies.h"

#include "Support/AtomicFile.h"

#include <cstdio>
#include <fstream>

NumberedFileStore::NumberedFileStore(std::filesystem::path folder, std::string extension)
    : folder_(std::move(folder)), extension_(std::move(extension))
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (entry.path().extension() != extension_) {
            continue;
        }
        const std::string stem = entry.path().stem().string();
        unsigned number = 0;
        // With 0001 and 0007 in the folder the next number is 8; gaps are not filled.
        if (std::sscanf(stem.c_str(), "%u", &number) == 1 && number >= next_) {
            next_ = number + 1;
        }
    }
}

std::string NumberedFileStore::store(const std::string& contents)
{
    std::lock_guard lock(mutex_);
    char name[32];
    std::snprintf(name, sizeof name, "%04u%s", next_, extension_.c_str());
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (!writeFileAtomically(folder_ / name, contents).empty()) {
        return {};
    }
    // A failed write returns before this, so its number is used again.
    ++next_;
    return name;
}

bool JsonLinesFile::append(const std::vector<nlohmann::json>& values)
{
    std::lock_guard lock(mutex_);
    std::ofstream stream(file_, std::ios::app | std::ios::binary);
    for (const auto& value : values) {
        // Without an indent each value stays on one line, and invalid UTF-8 is replaced where the
        // default handler would throw.
        stream << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    return static_cast<bool>(stream);
}
