#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The argument vector that exec and posix_spawn take: the program's path, then the arguments,
// then a null pointer. It owns the texts its pointers point into, so it can be neither copied
// nor moved.
class ArgumentVector {
public:
    ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char* const* data() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};
