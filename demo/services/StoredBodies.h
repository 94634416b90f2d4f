#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// A folder of numbered files ("0001.xml", "0002.xml", …); numbering goes on after the files
// already there.
class NumberedFileStore {
public:
    NumberedFileStore(std::filesystem::path folder, std::string extension);

    // Writes the next file; returns its name, or an empty text when it could not be written.
    std::string store(const std::string& contents);

private:
    std::filesystem::path folder_;
    std::string extension_;
    std::mutex mutex_;
    unsigned next_ = 1;
};

// Appends JSON values as lines to a file (the analytics events that arrived).
class JsonLinesFile {
public:
    explicit JsonLinesFile(std::filesystem::path file) : file_(std::move(file)) {}
    bool append(const std::vector<nlohmann::json>& values);

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};
