#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the test root, removed with everything in it at the end of scope.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix = "test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes a file (creating its folders) with the given contents and mode.
void writeFile(const std::filesystem::path& path, const std::string& contents, unsigned mode = 0644);
std::string readFile(const std::filesystem::path& path);

// The permission bits (with set-ID and sticky bits) of whatever stands at the path, the link
// itself for a link; 0 when nothing does.
unsigned modeOf(const std::filesystem::path& path);
