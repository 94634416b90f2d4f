#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

// The simulator's record of what arrived: one JSON object per request, appended as one line
// to a file (so that people can `tail -f` it) and kept in memory (so that tests in the same
// process can look at it).
class RequestLog {
public:
    // Appends to the file; it is created when missing, earlier lines are kept.
    explicit RequestLog(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }
    bool isOpen() const { return stream_.is_open(); }

    // Writes the entry's members in their order (so that lines read time, server, method, …).
    void append(const nlohmann::ordered_json& entry);
    // The entries appended since this log was opened.
    std::vector<nlohmann::json> entries() const;

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::ofstream stream_;
    std::vector<nlohmann::json> entries_;
};
